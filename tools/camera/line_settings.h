// SPDX-License-Identifier: MIT
// The line settings the program must have made on its side of the line.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace camera {

constexpr int speed_count = 5;

// Bits per second of speed index 0 to 4; 0 for anything else.
int bits_per_second(int index);
speed_t termios_speed(int index);
// The speed index of a termios speed, or -1.
int speed_index_of(speed_t speed);

// Every way `settings` differ from 8 data bits, no parity, 1 stop bit,
// hardware flow control, local line with the receiver on, raw bytes in both
// directions and the speed of `expected_index`.  Without `judge_modem_flags`
// CRTSCTS and CLOCAL are not judged: a terminal that an emulator holds for a
// guest's port shows neither, whatever the guest set.
std::vector<std::string> check_line_settings(const termios& settings, int expected_index,
                                             bool judge_modem_flags = true);

}  // namespace camera
