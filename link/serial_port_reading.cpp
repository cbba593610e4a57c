// SPDX-License-Identifier: MIT
// The termios port: reading, and the waits for what the line brings.

#include "link/serial_port.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "link/serial_port_parts.h"

using namespace serial_port_parts;

namespace {

// How long the driver may take to hand over bytes that have arrived on the
// line: a USB adapter sends what it holds at least every millisecond (its
// latency timer, lowered to 1 ms where it can be), a UART's receive FIFO
// interrupts once it holds 8 bytes or has been idle for 4 byte times, a
// paced pseudo-terminal hands over bytes in slices of a millisecond.  A wait
// that need not end at the very arrival of its last byte runs on this much,
// so that those bytes are all there when it ends.
constexpr int64_t handover_floor_ns = 1500000;
constexpr int64_t handover_bytes = 8;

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

// How often a long wait for a byte wakes to tell the wait hook.
constexpr int64_t wait_slice_ns = 1000000000;

}  // namespace

// Waits until the device is readable, for at most `timeout_ns`.  False
// after the time-out, and at once when the device has failed (hung up,
// removed): then it will never be readable again, and waiting would only
// delay the end.
bool BSerialPort::WaitReadable(int64_t timeout_ns) {
    int64_t deadline = monotonic_ns() + timeout_ns;
    for (;;) {
        int64_t left = deadline - monotonic_ns();
        if (left < 0) left = 0;
        // A long wait wakes once a second for the wait hook.
        bool sliced = left > wait_slice_ns;
        timespec wait = as_timespec(sliced ? wait_slice_ns : left);
        pollfd p{fd_, POLLIN, 0};
        int ready = ppoll(&p, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) {
            NoteSignals();  // a signal does not cut the wait short
            continue;
        }
        if (ready == 0 && sliced) {
            NoteWait();
            continue;
        }
        // POLLHUP, POLLERR or POLLNVAL without data: the device has failed.
        if (ready > 0 && (p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            gone_ = true;
        return ready > 0 && (p.revents & POLLIN) != 0;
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
    if (n < 0 && device_failed(errno)) gone_ = true;
    if (n <= 0) return 0;
    input_to_ += static_cast<size_t>(n);
    int64_t now = monotonic_ns();
    last_arrival_ns_ = now;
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
    if (fd_ < 0 || gone_) return 0;
    NoteSignals();
    NoteWait();
    if (expected == 0) expected = 1;
    if (expected > sizeof input_) expected = sizeof input_;
    StartQuietCount();
    struct in_wait {
        bool& on;
        explicit in_wait(bool& flag) : on(flag) { on = true; }
        ~in_wait() { on = false; }
        in_wait(const in_wait&) = delete;
        in_wait& operator=(const in_wait&) = delete;
    } waiting_now(in_wait_);
    for (;;) {
        size_t waiting = Waiting();
        if (waiting >= expected) return static_cast<ssize_t>(waiting);
        if (!flowing_ || faster_than_line_ || byte_ns_ == 0) {
            if (waiting > 0) {
                // Cut short by a pause: the next wait goes on with this one.
                goes_on_from_ns_ = QuietFrom();
                return static_cast<ssize_t>(waiting);
            }
            int64_t left = QuietDeadline() - monotonic_ns();
            if (!WaitReadable(left > 0 ? left : 0)) return 0;
            if (TakeArrived() == 0) {
                gone_ = true;  // readable with nothing: the device is gone
                return 0;
            }
            continue;
        }
        int64_t missing = static_cast<int64_t>(expected - waiting);
        int64_t due = stream_origin_ns_ + (stream_bytes_ + missing) * byte_ns_;
        // In no hurry, the wake-up comes once the driver has surely handed
        // the bytes over; otherwise a little before they are due, and poll
        // says the moment the last of them are there.
        if (early_ns_ < early_floor(byte_ns_)) early_ns_ = early_floor(byte_ns_);
        int64_t wake = more_follow ? due + handover_ns(byte_ns_) : due - early_ns_;
        int64_t deadline = QuietDeadline();
        SleepUntil(wake < deadline ? wake : deadline);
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

// This wait counts its time-out from now, or, going on with a read that a
// pause cut short, from where the wait before left off.
void BSerialPort::StartQuietCount() {
    quiet_from_ns_ = goes_on_from_ns_ != 0 ? goes_on_from_ns_ : monotonic_ns();
    goes_on_from_ns_ = 0;
}

// Since when the line has been silent for this wait.
int64_t BSerialPort::QuietFrom() const {
    return last_arrival_ns_ > quiet_from_ns_ ? last_arrival_ns_ : quiet_from_ns_;
}

// When the time-out of this wait passes with no byte.
int64_t BSerialPort::QuietDeadline() const { return QuietFrom() + timeout_us_ * 1000; }

int64_t BSerialPort::SilentNanoseconds() const {
    if (!in_wait_) return 0;
    int64_t silent = monotonic_ns() - QuietFrom();
    return silent > 0 ? silent : 0;
}

int64_t BSerialPort::WaitLeftNanoseconds() const {
    if (!in_wait_) return 0;
    int64_t left = QuietDeadline() - monotonic_ns();
    return left > 0 ? left : 0;
}

// Polls for the last expected bytes as the driver hands them over; false
// when the line pauses first, or stays silent for the time-out.
bool BSerialPort::CatchLast(size_t expected) {
    while (Waiting() < expected) {
        int64_t missing = static_cast<int64_t>(expected - Waiting());
        int64_t wait = handover_ns(byte_ns_) + early_ns_ + missing * byte_ns_;
        int64_t left = QuietDeadline() - monotonic_ns();
        if (left < wait) wait = left > 0 ? left : 0;
        if (!WaitReadable(wait)) return false;
        if (TakeArrived() == 0) return false;
    }
    return true;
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
        if (n < 0 && device_failed(errno)) gone_ = true;
        bool would_block = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!would_block || !blocking_) break;
        if (!WaitReadable(timeout_us_ * 1000)) break;
    }
    return static_cast<ssize_t>(got);
}
