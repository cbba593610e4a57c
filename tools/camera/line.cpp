#include "tools/camera/line.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace camera {

namespace {
// After the command has exited its last bytes may still be on their way
// through the pseudo-terminal; the line counts as ended after this much
// silence.
constexpr int drain_ms = 500;

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}
}  // namespace

Line::Line(PseudoTerminal& pty, Recorder& recorder, int child_exit_fd)
    : pty_(pty), recorder_(recorder), child_exit_fd_(child_exit_fd) {}

void Line::note_child_exit() {
    char drained[64];
    while (::read(child_exit_fd_, drained, sizeof drained) > 0) {
    }
    child_gone_ = true;
}

bool Line::ended() {
    if (vanished_ || hung_up_) return input_.empty();
    if (!child_gone_ && child_exit_fd_ >= 0) {
        pollfd p{child_exit_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) note_child_exit();
    }
    return child_gone_ && input_.empty() && !fill(drain_ms);
}

bool Line::fill(int timeout_ms) {
    if (vanished_ || hung_up_) return false;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        int wait = timeout_ms < 0 ? -1 : remaining_ms(deadline);
        if (child_gone_ && (wait < 0 || wait > drain_ms)) wait = drain_ms;
        pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {child_exit_fd_, POLLIN, 0}};
        int count = child_exit_fd_ >= 0 && !child_gone_ ? 2 : 1;
        int ready = poll(fds, static_cast<nfds_t>(count), wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (count == 2 && (fds[1].revents & POLLIN)) note_child_exit();
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[4096];
            ssize_t got = ::read(pty_.master(), buffer, sizeof buffer);
            if (got > 0) {
                // Pacing at the line's speed would delay delivery here.
                recorder_.received(buffer, static_cast<std::size_t>(got));
                input_.insert(input_.end(), buffer, buffer + got);
                return true;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            hung_up_ = true;  // EIO: nobody holds the slave side any more
            return false;
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            hung_up_ = true;
            return false;
        }
        if (ready == 0) {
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
    // Pacing at the line's speed would spread these bytes out here.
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

void Line::pause(int ms) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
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
    pty_.close_all();
}

}  // namespace camera
