// SPDX-License-Identifier: MIT
// The termios port: writing, and giving the device back as it was.

#include "link/serial_port.h"

#include <cerrno>
#include <ctime>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/serial_port_parts.h"

using namespace serial_port_parts;

namespace {

// How long the last bytes written may take to leave before the port is
// given back.
constexpr int64_t settle_bound_ms = 2000;

// Lets what was written leave at the rate it was written for, for at most
// `bound_ms`, and drops what could not leave by then, or at once while CTS
// holds it back under flow control: a close with output pending would wait
// for the driver's closing_wait (30 s by default) or without end.  Only
// ioctl, tcflush, clock_gettime and nanosleep: safe in a signal handler.
void settle_output(int fd, bool flow_control, int64_t bound_ms) {
    int pending = 0;
    int64_t give_up = monotonic_ms() + bound_ms;
    while (ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0 && monotonic_ms() < give_up) {
        if (flow_control && clear_to_send(fd) == 0) break;
        timespec nap{0, 1000000};
        nanosleep(&nap, nullptr);
    }
    if (pending > 0) tcflush(fd, TCOFLUSH);
}

// Only ioctl: safe in a signal handler.
void end_low_latency(int fd) {
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &info);
}

}  // namespace

BSerialPort::~BSerialPort() { RestoreFromSignal(); }

void BSerialPort::RestoreFromSignal() {
    if (fd_ < 0) return;
    // The last bytes (the closing sequence) leave at the rate they were
    // written for before the device's own settings come back.
    settle_output(fd_, (as_termios(settings_).c_cflag & CRTSCTS) != 0, settle_bound_ms);
    if (saved_valid_) tcsetattr(fd_, TCSANOW, &as_termios(saved_));
    if (low_latency_set_) end_low_latency(fd_);
    low_latency_set_ = false;
    ioctl(fd_, TIOCNXCL);
    close(fd_);
    fd_ = -1;
    ForgetInput();
}

bool BSerialPort::WaitWritable(int timeout_ms) {
    int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        int64_t left = deadline - monotonic_ms();
        if (left < 0) left = 0;
        pollfd p{fd_, POLLOUT, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            NoteSignals();
            continue;
        }
        return ready > 0 && (p.revents & POLLOUT);
    }
}

ssize_t BSerialPort::Write(const void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    // What comes after a write is the answer to it: a stream of its own,
    // which cannot begin before the line has carried the bytes written.
    flowing_ = false;
    goes_on_from_ns_ = 0;
    int64_t now = monotonic_ns();
    output_done_ns_ =
        (output_done_ns_ > now ? output_done_ns_ : now) + static_cast<int64_t>(count) * byte_ns_;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t sent = 0;
    while (sent < count) {
        ssize_t n = write(fd_, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Hung up or removed: nothing will leave any more.
        if (n < 0 && device_failed(errno)) gone_ = true;
        bool would_block = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // A line held by flow control for a whole time-out is given up.
        if (!would_block || !WaitWritable(static_cast<int>(timeout_us_ / 1000))) break;
    }
    return static_cast<ssize_t>(sent);
}
