// SPDX-License-Identifier: MIT

#include "tests/fuzz/fuzz_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "link/frame.h"
#include "link/serial_port.h"

namespace fuzz {

namespace {

// Opens one of a thread's /proc records, to be read again and again.
int open_record(pid_t thread, const char* record) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/%s", static_cast<int>(thread), record);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(std::string("cannot read ") + path);
    return fd;
}

// The record's text now (a fresh read from its start; no allocation).
std::size_t read_record(int fd, char* text, std::size_t size) {
    ssize_t n = pread(fd, text, size - 1, 0);
    if (n < 0) fail("cannot read a /proc record");
    text[n] = '\0';
    return static_cast<std::size_t>(n);
}

// Bytes the thread has read with read(2) and its kin: "rchar" in its io record.
long long bytes_read(int io_record) {
    char text[512];
    read_record(io_record, text, sizeof text);
    const char* at = std::strstr(text, "rchar:");
    if (!at) fail("no rchar in the io record");
    return std::strtoll(at + 6, nullptr, 10);
}

// True while the thread sits in poll(2), as the port does when it waits for
// input: then it has written all it had to write before that wait.  Its
// syscall record begins with the number of the call it is blocked in, or
// says "running".
bool waits_in_poll(int syscall_record) {
    char text[256];
    read_record(syscall_record, text, sizeof text);
    if (text[0] < '0' || text[0] > '9') return false;
    long number = std::strtol(text, nullptr, 10);
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// A silence, a stop, or the program reading everything may end a wait; a
// program that neither reads nor ends within this long is stuck.
constexpr auto stuck_after = std::chrono::seconds(20);

}  // namespace

FuzzLine::FuzzLine(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) fail("no pseudo-terminal");
    setenv("MIRVALE_SERIAL1", ptsname(master_), 1);
    if (serial.Open("serial1") == 0) fail("the port did not open on the pseudo-terminal");
    serial.SetTimeout(static_cast<int64_t>(port_timeout_ms) * 1000);
    // The port paces its waits by the line's rate: the fastest keeps them short.
    serial.SetDataRate(rate_115200);
    pid_t program_thread = static_cast<pid_t>(syscall(SYS_gettid));
    io_record_ = open_record(program_thread, "io");
    syscall_record_ = open_record(program_thread, "syscall");
    camera_ = std::thread([this] { play(); });
    while (!ready_.load()) sched_yield();
}

FuzzLine::~FuzzLine() { finish(); }

std::string FuzzLine::finish() {
    if (finished_) return written_;
    finished_ = true;
    done_.store(true);
    camera_.join();
    serial.RestoreFromSignal();
    if (master_ >= 0) close(master_);
    master_ = -1;
    close(io_record_);
    close(syscall_record_);
    return written_;
}

long long FuzzLine::read_by_program() const { return bytes_read(io_record_) - read_before_; }

void FuzzLine::take_written() {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        written_.append(buffer, static_cast<std::size_t>(n));
    }
}

// Writes all of `bytes`, taking what the program writes meanwhile.
bool FuzzLine::deliver(const std::string& bytes) {
    std::size_t at = 0;
    auto started = std::chrono::steady_clock::now();
    while (at < bytes.size()) {
        if (done_.load()) return false;
        ssize_t n = write(master_, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        take_written();
        pollfd p{master_, POLLOUT | POLLIN, 0};
        poll(&p, 1, 1);
        if (std::chrono::steady_clock::now() - started > stuck_after) fail("the program stopped reading");
    }
    return true;
}

// Waits until the program has read `total` bytes, or is done.
bool FuzzLine::wait_until_read(long long total) {
    auto started = std::chrono::steady_clock::now();
    for (int spins = 0;; ++spins) {
        if (done_.load()) return false;
        take_written();
        long long read = read_by_program();
        if (read >= total) return true;
        if (spins < 100) {
            sched_yield();
        } else {
            pollfd p{master_, POLLIN, 0};
            timespec nap{0, 100000};
            ppoll(&p, 1, &nap, nullptr);
        }
        if (std::chrono::steady_clock::now() - started > stuck_after)
            fail("the program neither reads nor ends");
    }
}

void FuzzLine::play() {
    read_before_ = bytes_read(io_record_);
    ready_.store(true);
    long long total = 0;
    for (const Piece& piece : pieces_) {
        if (!deliver(piece.bytes)) return;
        total += static_cast<long long>(piece.bytes.size());
        if (!wait_until_read(total)) return;
        if (piece.silence_after) {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(silence_ms);
            while (std::chrono::steady_clock::now() < until && !done_.load()) {
                take_written();
                pollfd p{master_, POLLIN, 0};
                poll(&p, 1, 1);
            }
        }
    }
    // Everything was read.  Once the program waits for more (all it wrote in
    // answer is taken), the camera goes away.
    auto started = std::chrono::steady_clock::now();
    while (!waits_in_poll(syscall_record_)) {
        if (done_.load()) return;
        take_written();
        sched_yield();
        if (std::chrono::steady_clock::now() - started > stuck_after)
            fail("the program neither waits nor ends");
    }
    take_written();
    close(master_);
    master_ = -1;
}

}  // namespace fuzz
