// SPDX-License-Identifier: MIT
// The least time the protocol allows for a run's exchange: every byte on the
// line at the speed in force, one unit after the other in the order the
// program wrote them, the camera answering the moment a request's last byte
// has arrived and the program going on the moment an answer's last byte has
// arrived, plus the pauses the program must make.
//
// The port takes a write at once and the line then carries it while the
// program goes on, so the pauses run while the bytes written just before
// them are still on the line (the greeting's acknowledgement frame takes
// 0.31 s at 9600 bps, inside the 1 s pause that follows it), and the line
// carries the program's bytes one after the other.  A speed switch waits
// until the line has carried the switch command at the old speed.  The run
// ends when the program has handed over the closing sequence; its last
// acknowledgement frame and the closing sequence are then still on the line
// (`drain_seconds`), which a real port's driver finishes sending.
#pragma once

#include <vector>

#include "tools/bench/line_log.h"

namespace bench {

struct line_time {
    double least_seconds = 0;  // the run as the protocol allows it
    double line_seconds = 0;   // every byte's own time on the line, summed
    double pause_seconds = 0;  // the prescribed pauses and the time-outs of unanswered pings
    double drain_seconds = 0;  // bytes still on the line when the program is done
    long long program_bytes = 0;
    long long camera_bytes = 0;
    int turns = 0;  // answers the program waited for
    int speed_attempts = 0;
    int failed_attempts = 0;
};

constexpr int bits_per_byte = 10;       // 8N1: start bit, 8 data bits, stop bit
constexpr double greeting_pause = 1.0;  // after the greeting's acknowledgement
constexpr double attempt_pause = 1.0;   // after the 00, and after the 53, of each speed attempt
constexpr double failed_pause = 1.0;    // after an attempt the camera did not answer
constexpr double read_time_out = 5.0;   // the program's wait for an answer that does not come

long speed_bits_per_second(int index);  // 9600 to 115200; 0 for another index

line_time least_time(const std::vector<exchange>& units);

}  // namespace bench
