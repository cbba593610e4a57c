// SPDX-License-Identifier: MIT
// The far end of the cable for in-process tests: a pseudo-terminal whose
// slave the program's port opens as "serial1".
#pragma once

#include <cstddef>
#include <string>

// Opens the pseudo-terminal and the global port on it (once per process),
// with a short read time-out so time-out paths stay quick.
class pty_peer {
public:
    explicit pty_peer(long timeout_us = 300000);
    ~pty_peer();
    pty_peer(const pty_peer&) = delete;
    pty_peer& operator=(const pty_peer&) = delete;

    void write_bytes(const std::string& bytes) const;
    // Exactly `size` bytes written by the program, or fewer after 2 s.
    std::string read_bytes(size_t size) const;
    // Everything the program wrote so far.
    std::string drain() const;
    // Closes the master: the camera is gone.
    void hang_up();

private:
    int master_ = -1;
};

// A 300-byte frame as the camera would send it.
std::string camera_frame(unsigned char type, const std::string& body, unsigned char sequence = 0x21);
