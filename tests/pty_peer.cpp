// SPDX-License-Identifier: MIT

#include "pty_peer.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

#include "link/frame.h"
#include "link/serial_port.h"

// Plays the device at the far end of a serial line: the object holds a pseudo-terminal's master,
// and the global port opens the slave, whose path must be in the environment before Open is
// called. Tests write to the master what the program should read and read from it what the program
// sent, with camera_frame packing a message into a whole frame. The destructor deals with the port
// first and closes the master last.
pty_peer::pty_peer(long timeout_us) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    setenv("MIRVALE_SERIAL1", ptsname(master_), 1);
    serial.RestoreFromSignal();  // a port left open by an earlier test in this process
    if (serial.Open("serial1") == 0) throw std::runtime_error("port did not open");
    serial.SetTimeout(timeout_us);
    // Without raw mode the terminal layer could echo bytes, hold them until a newline or translate
    // them, and binary frames would arrive changed.
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
}

pty_peer::~pty_peer() {
    serial.RestoreFromSignal();
    if (master_ >= 0) close(master_);
}

void pty_peer::write_bytes(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from the first one not yet
        // taken.
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write to pseudo-terminal failed");
        done += static_cast<size_t>(n);
    }
}

std::string pty_peer::read_bytes(size_t size) const {
    std::string got;
    char chunk[4096];
    while (got.size() < size) {
        pollfd p{master_, POLLIN, 0};
        // The 2000 ms start anew for each chunk, so they limit the silence between chunks and not
        // the whole read.
        if (poll(&p, 1, 2000) <= 0) break;
        // Asking for no more than is still missing leaves the bytes of a following frame for the
        // next call.
        size_t want = size - got.size() < sizeof chunk ? size - got.size() : sizeof chunk;
        ssize_t n = read(master_, chunk, want);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

std::string pty_peer::drain() const {
    std::string got;
    char chunk[4096];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // 50 ms of silence count as the end of what was written.
        if (poll(&p, 1, 50) <= 0) break;
        ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

void pty_peer::hang_up() {
    close(master_);
    // The destructor closes only a descriptor of 0 or above, so -1 keeps it from closing this one
    // again.
    master_ = -1;
}

std::string camera_frame(unsigned char type, const std::string& body, unsigned char sequence) {
    std::string message;
    message += static_cast<char>(sequence);
    message += static_cast<char>(type);
    // Low byte first: a body of 300 bytes (0x012C) gives 2C 01. The length is that of the body as
    // passed in, before the cut to max_body.
    message += static_cast<char>(body.size() & 0xFF);
    message += static_cast<char>((body.size() >> 8) & 0x7F);
    message += body.substr(0, max_body);
    unsigned char frame[frame_size];
    build_frame(frame, reinterpret_cast<const unsigned char*>(message.data()),
                static_cast<int>(message.size()));
    return std::string(reinterpret_cast<char*>(frame), frame_size);
}
