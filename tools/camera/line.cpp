// SPDX-License-Identifier: MIT

#include "tools/camera/line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace camera {

namespace {
// After the command has exited its last bytes may still be on their way
// through the pseudo-terminal; the line counts as ended after this much
// silence.
constexpr int drain_ms = 500;

// Paced, the camera's bytes reach the program at most this often (like a
// UART's receive FIFO, or a USB adapter with a 1 ms latency timer); no byte
// before its time, and the last byte of a write exactly on time.
constexpr auto pace_slice = std::chrono::milliseconds(1);

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// poll until a point in time (Clock::time_point::max(): no limit), to the
// nanosecond rather than the millisecond.
int poll_until(pollfd* fds, nfds_t count, Clock::time_point until) {
    if (until == Clock::time_point::max()) return ppoll(fds, count, nullptr, nullptr);
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
    if (left < 0) left = 0;
    timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    return ppoll(fds, count, &wait, nullptr);
}
}  // namespace

Line::Line(PseudoTerminal& pty, Recorder& recorder, int child_exit_fd, bool paced)
    : pty_(pty), recorder_(recorder), child_exit_fd_(child_exit_fd), paced_(paced) {}

void Line::note_child_exit() {
    char drained[64];
    while (::read(child_exit_fd_, drained, sizeof drained) > 0) {
    }
    child_gone_ = true;
}

bool Line::ended() {
    if (gave_up_) return true;
    if (vanished_ || hung_up_) return input_.empty() && arriving_.empty();
    if (!child_gone_ && child_exit_fd_ >= 0) {
        pollfd p{child_exit_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) note_child_exit();
    }
    return child_gone_ && input_.empty() && !fill(drain_ms);
}

int Line::read_master() {
    std::uint8_t buffer[4096];
    ssize_t got = ::read(pty_.master(), buffer, sizeof buffer);
    if (got > 0) {
        recorder_.received(buffer, static_cast<std::size_t>(got));
        if (paced_)
            put_on_line(buffer, static_cast<std::size_t>(got));
        else
            input_.insert(input_.end(), buffer, buffer + got);
        return 1;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    hung_up_ = true;  // EIO: nobody holds the slave side any more
    return -1;
}

bool Line::fill(int timeout_ms) {
    if (gave_up_ || vanished_ || (hung_up_ && arriving_.empty())) return false;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (release_arrived()) return true;
        int wait = timeout_ms < 0 ? -1 : remaining_ms(deadline);
        if (child_gone_ && (wait < 0 || wait > drain_ms)) wait = drain_ms;
        Clock::time_point wake =
            wait < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(wait);
        bool byte_due = !arriving_.empty() && arrives_at_.front() < wake;
        if (byte_due) wake = arrives_at_.front();
        if (give_up_at_ && *give_up_at_ < wake) wake = *give_up_at_;
        pollfd fds[2] = {{hung_up_ ? -1 : pty_.master(), POLLIN, 0}, {child_exit_fd_, POLLIN, 0}};
        int count = child_exit_fd_ >= 0 && !child_gone_ ? 2 : 1;
        int ready = poll_until(fds, static_cast<nfds_t>(count), wake);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (count == 2 && (fds[1].revents & POLLIN)) note_child_exit();
        if (fds[0].revents & POLLIN) {
            int got = read_master();
            if (got > 0 && !paced_) return true;
            if (got < 0 && arriving_.empty()) return false;
            continue;
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            hung_up_ = true;
            if (arriving_.empty()) return false;
            continue;
        }
        if (ready == 0) {
            if (give_up_at_ && arriving_.empty() && Clock::now() >= *give_up_at_) {
                gave_up_ = true;
                return false;
            }
            if (byte_due) continue;
            if (child_gone_ || timeout_ms >= 0) return false;
        }
    }
}

std::optional<std::uint8_t> Line::peek_byte(int timeout_ms) {
    if (input_.empty()) {
        if (timeout_ms < 0) {
            while (input_.empty() && !ended()) fill(wait_forever);
        } else {
            fill(timeout_ms);
        }
    }
    if (input_.empty()) return std::nullopt;
    return input_.front();
}

std::optional<std::uint8_t> Line::read_byte(int timeout_ms) {
    std::optional<std::uint8_t> byte = peek_byte(timeout_ms);
    if (byte) input_.pop_front();
    return byte;
}

bool Line::write(const std::uint8_t* data, std::size_t length) {
    return paced_ ? write_paced(data, length) : write_now(data, length);
}

bool Line::write_now(const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        if (vanished_ || hung_up_ || child_gone_) break;
        ssize_t wrote = ::write(pty_.master(), data + done, length - done);
        if (wrote > 0) {
            recorder_.sent(data + done, static_cast<std::size_t>(wrote));
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno != EAGAIN && errno != EINTR) break;
        // The program is not reading: wait for room, or for the line to end.
        pollfd fds[2] = {{pty_.master(), POLLOUT, 0}, {child_exit_fd_, POLLIN, 0}};
        int count = child_exit_fd_ >= 0 ? 2 : 1;
        if (poll(fds, static_cast<nfds_t>(count), 500) > 0 && count == 2 && (fds[1].revents & POLLIN))
            note_child_exit();
    }
    return done == length;
}

// The program's bytes went onto the line when the camera noticed them, or
// once the line was free of the bytes before them; each has arrived when its
// last bit has.
void Line::put_on_line(const std::uint8_t* data, std::size_t length) {
    Clock::duration each = byte_duration(pty_.slave_settings());
    Clock::time_point start = std::max(Clock::now(), receive_free_);
    for (std::size_t k = 0; k < length; ++k) {
        arriving_.push_back(data[k]);
        arrives_at_.push_back(start + each * static_cast<long>(k + 1));
    }
    receive_free_ = start + each * static_cast<long>(length);
}

bool Line::release_arrived() {
    bool any = false;
    Clock::time_point now = Clock::now();
    while (!arriving_.empty() && arrives_at_.front() <= now) {
        acts_at_ = std::max(acts_at_, arrives_at_.front());
        input_.push_back(arriving_.front());
        arriving_.pop_front();
        arrives_at_.pop_front();
        any = true;
    }
    return any;
}

// Byte k of the write (from 0) leaves the camera once the line is free and
// reaches the program k + 1 byte times later.  The camera itself takes no
// time: its answer starts when what it answers has arrived, however late the
// camera woke up, so that its own delays do not stretch the line.
bool Line::write_paced(const std::uint8_t* data, std::size_t length) {
    Clock::duration each = byte_duration(pty_.slave_settings());
    if (each == Clock::duration::zero()) return write_now(data, length);
    Clock::time_point start = std::max(acts_at_, send_free_);
    Clock::time_point last = start + each * static_cast<long>(length);
    std::size_t done = 0;
    while (done < length) {
        Clock::time_point now = Clock::now();
        std::size_t arrived = now <= start ? 0 : static_cast<std::size_t>((now - start) / each);
        arrived = std::min(arrived, length);
        if (arrived > done) {
            if (!write_now(data + done, arrived - done)) return false;
            done = arrived;
            continue;
        }
        Clock::time_point next = start + each * static_cast<long>(done + 1);
        wait_paced(std::min(last, std::max(next, now + pace_slice)));
        if (vanished_ || hung_up_ || child_gone_) return false;
    }
    send_free_ = last;
    return true;
}

void Line::wait_paced(Clock::time_point until) {
    while (Clock::now() < until && !vanished_ && !hung_up_ && !child_gone_) {
        pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {child_exit_fd_, POLLIN, 0}};
        int count = child_exit_fd_ >= 0 ? 2 : 1;
        int ready = poll_until(fds, static_cast<nfds_t>(count), until);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if (count == 2 && (fds[1].revents & POLLIN)) note_child_exit();
        if (fds[0].revents & POLLIN)
            read_master();
        else if (fds[0].revents & (POLLHUP | POLLERR))
            hung_up_ = true;
    }
}

void Line::pause(int ms) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    if (paced_) {
        wait_paced(deadline);
        acts_at_ = std::max(acts_at_, deadline);
        return;
    }
    while (!child_gone_ && !vanished_) {
        int wait = remaining_ms(deadline);
        if (wait == 0) return;
        pollfd p{child_exit_fd_, POLLIN, 0};
        if (child_exit_fd_ < 0) {
            poll(nullptr, 0, wait);
            continue;
        }
        if (poll(&p, 1, wait) > 0) note_child_exit();
    }
}

void Line::vanish() {
    vanished_ = true;
    input_.clear();
    arriving_.clear();
    arrives_at_.clear();
    pty_.close_all();
}

}  // namespace camera
