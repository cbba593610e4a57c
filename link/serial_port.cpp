// SPDX-License-Identifier: MIT

#include "link/serial_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

BSerialPort serial;

namespace {

static_assert(sizeof(termios) <= 128, "termios must fit the port's storage");

termios& as_termios(unsigned char* storage) { return *reinterpret_cast<termios*>(storage); }

// How long the driver may take to hand over bytes that have arrived on the
// line: a USB adapter sends what it holds at least every millisecond (its
// latency timer, lowered to 1 ms where it can be), a UART's receive FIFO
// interrupts once it holds 8 bytes or has been idle for 4 byte times, a
// paced pseudo-terminal hands over bytes in slices of a millisecond.  A wait
// that need not end at the very arrival of its last byte runs on this much,
// so that those bytes are all there when it ends.
constexpr int64_t handover_floor_ns = 1500000;
constexpr int64_t handover_bytes = 8;

// How long the last bytes written may take to leave before the port is
// given back.
constexpr int64_t settle_bound_ms = 2000;

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t monotonic_ms() { return monotonic_ns() / 1000000; }

timespec as_timespec(int64_t ns) {
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

int64_t handover_ns(int64_t byte_ns) { return handover_floor_ns + handover_bytes * byte_ns; }

// How long before the last bytes of an answer are due the port wakes up to
// poll for them, at the least: the stream's clock is known only to within a
// wake-up's lateness, and a sleep may end late by the kernel's timer slack.
// Where wake-ups are later (a loaded machine, an emulated one) the port
// learns it: whenever the last bytes were there already at the early
// wake-up, it wakes up twice as early next time, up to the ceiling, and a
// little later each time poll was needed.
constexpr int64_t early_floor_ns = 500000;
constexpr int64_t early_ceiling_ns = 8000000;
int64_t early_floor(int64_t byte_ns) { return early_floor_ns + byte_ns; }

// "serialN" with N from 1 to 4 gives N, anything else 0.
int port_number(const char* name) {
    if (name == nullptr || std::strncmp(name, "serial", 6) != 0) return 0;
    if (name[6] < '1' || name[6] > '4' || name[7] != '\0') return 0;
    return name[6] - '0';
}

speed_t termios_speed(data_rate rate) {
    switch (rate) {
    case rate_9600: return B9600;
    case rate_19200: return B19200;
    case rate_38400: return B38400;
    case rate_57600: return B57600;
    case rate_115200: return B115200;
    }
    return B0;
}

// A USB adapter's driver may hold received bytes for its latency timer; in a
// protocol of one request at a time that delay is paid at every turn, so ask
// for low-latency operation where the driver offers it.  A refusal is fine
// (a pseudo-terminal has no such setting).  True when the flag was switched
// on here, to be switched off again at the end.
bool request_low_latency(int fd) {
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY)) return false;
    info.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &info) == 0;
}

// 1 when the port's CTS line is high, 0 when it is low, -1 when the modem
// lines cannot be read (a pseudo-terminal).  Only ioctl.
int clear_to_send(int fd) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return -1;
    return (lines & TIOCM_CTS) ? 1 : 0;
}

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

int BSerialPort::ClearToSend() const { return fd_ < 0 ? -1 : clear_to_send(fd_); }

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

void BSerialPort::ChooseDevice(const char* port_name) {
    int number = port_number(port_name);
    if (number == 0) {
        std::snprintf(device_, sizeof device_, "%s", port_name);
        return;
    }
    char variable[] = "MIRVALE_SERIAL0";
    variable[sizeof variable - 2] = static_cast<char>('0' + number);
    const char* mapped = std::getenv(variable);
    if (mapped != nullptr && mapped[0] != '\0')
        std::snprintf(device_, sizeof device_, "%s", mapped);
    else
        std::snprintf(device_, sizeof device_, "/dev/ttyS%d", number - 1);
}

int BSerialPort::Open(const char* port_name) {
    if (fd_ >= 0) return 1;
    open_error_ = 0;
    if (port_name == nullptr || port_name[0] == '\0') {
        device_[0] = '\0';
        open_error_ = EINVAL;
        return 0;
    }
    ChooseDevice(port_name);
    // A serial port is a terminal device: anything else (a regular file, a
    // folder, /dev/null) is not opened for writing at all, whatever its
    // permissions would say.
    struct stat kind {};
    if (stat(device_, &kind) == 0 && !S_ISCHR(kind.st_mode)) {
        open_error_ = ENOTTY;
        return 0;
    }

    // Non-blocking open: a modem line without carrier must not hang us.
    int fd = open(device_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        open_error_ = errno;
        return 0;
    }
    // Another program on the same port would interleave bytes on the line.
    // flock holds even for root, who passes over TIOCEXCL.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        open_error_ = (errno == EWOULDBLOCK) ? EBUSY : errno;
        close(fd);
        return 0;
    }
    if (tcgetattr(fd, &as_termios(saved_)) != 0) {
        open_error_ = errno;
        close(fd);
        return 0;
    }
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        open_error_ = errno;
        close(fd);
        return 0;
    }
    fd_ = fd;
    saved_valid_ = true;
    if (ConfigureOpened() != 0) {
        open_error_ = errno;
        RestoreFromSignal();
        return 0;
    }
    low_latency_set_ = request_low_latency(fd_);
    return 1;
}

int BSerialPort::ConfigureOpened() {
    termios& t = as_termios(settings_);
    t = as_termios(saved_);
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation,
    // no signal characters, no software flow control.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // A read returns at once with what is there: the port's own waits
    // (poll, a sleep until bytes are due) decide when to read, and every
    // wait stays open to signals and bounded by the time-out.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return ApplySettings();
}

int BSerialPort::ApplySettings() {
    byte_ns_ = ByteNanoseconds();
    flowing_ = false;  // bytes at another rate are another stream
    if (fd_ < 0) return -1;
    return tcsetattr(fd_, TCSANOW, &as_termios(settings_));
}

int BSerialPort::SetDataBits(data_bits bits) {
    termios& t = as_termios(settings_);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    t.c_cflag |= (bits == bits_7) ? CS7 : CS8;
    return ApplySettings();
}

int BSerialPort::SetStopBits(stop_bits bits) {
    termios& t = as_termios(settings_);
    if (bits == stop_2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    return ApplySettings();
}

int BSerialPort::SetParityMode(parity_mode parity) {
    termios& t = as_termios(settings_);
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    if (parity == parity_odd) t.c_cflag |= PARENB | PARODD;
    if (parity == parity_even) t.c_cflag |= PARENB;
    return ApplySettings();
}

int BSerialPort::SetFlowControl(uint32_t mask) {
    termios& t = as_termios(settings_);
    if (mask & flow_hardware)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    return ApplySettings();
}

int BSerialPort::SetDataRate(data_rate rate) {
    speed_t speed = termios_speed(rate);
    if (speed == B0) return -1;
    if (fd_ >= 0) {
        // The bytes already written (the speed switch command) must leave at
        // the old rate.  Bounded: a line held by flow control must not hang.
        int pending = 0;
        int64_t give_up = monotonic_ms() + timeout_us_ / 1000;
        while (ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0 && monotonic_ms() < give_up) usleep(500);
        if (pending == 0) tcdrain(fd_);
    }
    termios& t = as_termios(settings_);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return ApplySettings();
}

void BSerialPort::ClearInput() {
    ForgetInput();
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

void BSerialPort::ForgetInput() {
    input_from_ = 0;
    input_to_ = 0;
    flowing_ = false;
}

void BSerialPort::ClearOutput() {
    if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

int BSerialPort::SetTimeout(int64_t microseconds) {
    timeout_us_ = microseconds < 0 ? 0 : microseconds;
    return 0;
}

int BSerialPort::SetBlocking(bool blocking) {
    blocking_ = blocking;
    return 0;
}

// Waits until the device is readable, for at most `timeout_ns`.  False
// after the time-out, and at once when the device has failed (hung up,
// removed): then it will never be readable again, and waiting would only
// delay the end.
bool BSerialPort::WaitReadable(int64_t timeout_ns) {
    int64_t deadline = monotonic_ns() + timeout_ns;
    for (;;) {
        int64_t left = deadline - monotonic_ns();
        timespec wait = as_timespec(left < 0 ? 0 : left);
        pollfd p{fd_, POLLIN, 0};
        int ready = ppoll(&p, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) {
            NoteSignals();  // a signal does not cut the wait short
            continue;
        }
        // POLLHUP, POLLERR or POLLNVAL without data: the device has failed.
        return ready > 0 && (p.revents & POLLIN) != 0;
    }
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

// Sleeps until a point of the monotonic clock; a signal does not cut the
// sleep short.  What has come by the signal is taken first, so that the
// hook sees how far the line has got.
void BSerialPort::SleepUntil(int64_t when_ns) {
    timespec until = as_timespec(when_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        TakeArrived();
        NoteSignals();
    }
}

// Reads all the device has delivered, as far as there is room, and keeps
// count of the stream: when its bytes arrived at the latest, and whether
// they come faster than the line's rate.  The number read; 0 when there was
// nothing, or the device failed.
size_t BSerialPort::TakeArrived() {
    if (input_from_ > 0) {
        std::memmove(input_, input_ + input_from_, Waiting());
        input_to_ -= input_from_;
        input_from_ = 0;
    }
    ssize_t n = 0;
    int64_t before = monotonic_ns();
    do {
        n = read(fd_, input_ + input_to_, sizeof input_ - input_to_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    input_to_ += static_cast<size_t>(n);
    int64_t now = monotonic_ns();
    if (!flowing_) {
        flowing_ = true;
        faster_than_line_ = false;
        stream_bytes_ = 0;
        stream_origin_ns_ = now;
        first_read_ns_ = before;
        first_read_bytes_ = n;
        stream_earliest_ns_ = output_done_ns_ < now ? output_done_ns_ : now;
    }
    stream_bytes_ += n;
    // Every byte taken has arrived by now: the stream cannot have begun later.
    int64_t latest_origin = now - stream_bytes_ * byte_ns_;
    if (latest_origin < stream_origin_ns_) stream_origin_ns_ = latest_origin;
    // More bytes than the line can carry in the time there was for them.
    int64_t slack = handover_ns(byte_ns_);
    if (stream_bytes_ * byte_ns_ > now - stream_earliest_ns_ + slack ||
        (stream_bytes_ - first_read_bytes_) * byte_ns_ > now - first_read_ns_ + slack)
        faster_than_line_ = true;
    return static_cast<size_t>(n);
}

// While bytes come at the line's rate, the port knows when the next ones
// arrive, and sleeps until then instead of waking at every piece the
// driver hands over; on a link that delivers faster than its rate (a
// pseudo-terminal) and whenever nothing is known to be on its way, poll
// says when bytes come, and the wait ends with what has come.
ssize_t BSerialPort::WaitForInput(size_t expected, bool more_follow) {
    if (fd_ < 0) return 0;
    NoteSignals();
    if (expected == 0) expected = 1;
    if (expected > sizeof input_) expected = sizeof input_;
    for (;;) {
        size_t waiting = Waiting();
        if (waiting >= expected) return static_cast<ssize_t>(waiting);
        if (!flowing_ || faster_than_line_ || byte_ns_ == 0) {
            if (waiting > 0) return static_cast<ssize_t>(waiting);
            if (!WaitReadable(timeout_us_ * 1000)) return 0;
            if (TakeArrived() == 0) return 0;  // readable with nothing: the device is gone
            continue;
        }
        int64_t missing = static_cast<int64_t>(expected - waiting);
        int64_t due = stream_origin_ns_ + (stream_bytes_ + missing) * byte_ns_;
        // In no hurry, the wake-up comes once the driver has surely handed
        // the bytes over; otherwise a little before they are due, and poll
        // says the moment the last of them are there.
        if (early_ns_ < early_floor(byte_ns_)) early_ns_ = early_floor(byte_ns_);
        SleepUntil(more_follow ? due + handover_ns(byte_ns_) : due - early_ns_);
        size_t took = TakeArrived();
        if (Waiting() >= expected) {
            if (!more_follow && early_ns_ < early_ceiling_ns) early_ns_ *= 2;
            continue;
        }
        if (!more_follow) early_ns_ -= early_ns_ / 8;
        if (more_follow ? took > 0 : CatchLast(expected)) continue;
        // Nothing came when it was due: the line has paused.
        flowing_ = false;
    }
}

// Polls for the last expected bytes as the driver hands them over; false
// when the line pauses first.
bool BSerialPort::CatchLast(size_t expected) {
    while (Waiting() < expected) {
        int64_t missing = static_cast<int64_t>(expected - Waiting());
        if (!WaitReadable(handover_ns(byte_ns_) + early_ns_ + missing * byte_ns_)) return false;
        if (TakeArrived() == 0) return false;
    }
    return true;
}

// The time one byte takes on the line: start bit, data bits, parity, stop
// bits at the data rate; 0 when the rate is not known.
int64_t BSerialPort::ByteNanoseconds() const {
    const termios& t = *reinterpret_cast<const termios*>(settings_);
    int64_t rate = 0;
    switch (cfgetospeed(&t)) {
    case B9600: rate = 9600; break;
    case B19200: rate = 19200; break;
    case B38400: rate = 38400; break;
    case B57600: rate = 57600; break;
    case B115200: rate = 115200; break;
    default: return 0;
    }
    int data = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    int bits = 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    return bits * INT64_C(1000000000) / rate;
}

ssize_t BSerialPort::Read(void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t got = count < Waiting() ? count : Waiting();
    std::memcpy(bytes, input_ + input_from_, got);
    input_from_ += got;
    while (got < count) {
        ssize_t n = read(fd_, bytes + got, count - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        bool would_block = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!would_block || !blocking_) break;
        if (!WaitReadable(timeout_us_ * 1000)) break;
    }
    return static_cast<ssize_t>(got);
}

ssize_t BSerialPort::Write(const void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    // What comes after a write is the answer to it: a stream of its own,
    // which cannot begin before the line has carried the bytes written.
    flowing_ = false;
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
        bool would_block = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // A line held by flow control for a whole time-out is given up.
        if (!would_block || !WaitWritable(static_cast<int>(timeout_us_ / 1000))) break;
    }
    return static_cast<ssize_t>(sent);
}
