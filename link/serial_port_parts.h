// SPDX-License-Identifier: MIT
// What the files of the termios port (serial_port.cpp: opening and the
// settings; serial_port_reading.cpp; serial_port_closing.cpp: writing and
// closing) share.  Only they include it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/ioctl.h>
#include <termios.h>

namespace serial_port_parts {

static_assert(sizeof(termios) <= 128, "termios must fit the port's storage");

inline termios& as_termios(unsigned char* storage) { return *reinterpret_cast<termios*>(storage); }

inline int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline int64_t monotonic_ms() { return monotonic_ns() / 1000000; }

inline timespec as_timespec(int64_t ns) {
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// A read or write error that says the device is gone for good: hung up,
// removed.
inline bool device_failed(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// 1 when the port's CTS line is high, 0 when it is low, -1 when the modem
// lines cannot be read (a pseudo-terminal).  Only ioctl.
inline int clear_to_send(int fd) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return -1;
    return (lines & TIOCM_CTS) ? 1 : 0;
}

}  // namespace serial_port_parts
