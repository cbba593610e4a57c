// SPDX-License-Identifier: MIT
// The time bytes take on a real serial line, for pacing the pseudo-terminal
// (--pace): a byte is a start bit, its data bits, a parity bit when parity
// is on, and one or two stop bits, at the speed the program set on its side.
// At 8N1 that is 10 bit times a byte.
#pragma once

#include <termios.h>

#include <chrono>

namespace camera {

using PaceClock = std::chrono::steady_clock;

// Bits per second of a termios speed code; 0 for B0 and codes not known.
long line_bits_per_second(speed_t speed);
// Start bit, data bits, parity bit, stop bits.
int line_bits_per_byte(const termios& settings);
// The time one byte takes at the settings' output speed; zero when the
// speed is 0 or not known (the byte then takes no time).
PaceClock::duration byte_duration(const termios& settings);

}  // namespace camera
