// SPDX-License-Identifier: MIT
// What crossed the line in one run, read back from the simulated camera's
// logs of every byte it received (--received) and sent (--sent), as the
// protocol's units in the order they happened: each thing the program wrote,
// with the camera's answer to it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

enum class unit_kind {
    wakeup,        // 00 53 55 55 55 55, answered by the greeting
    ack,           // the program's acknowledgement frame
    ping,          // the ping message; answered or not
    request,       // any other message frame, always answered
    speed_zero,    // 00 at the start of a speed attempt
    speed_switch,  // 42 i
    speed_s,       // 53
    closing,       // 00 01 00 00
};

struct exchange {
    unit_kind kind;
    std::size_t program_bytes = 0;  // what the program wrote
    std::size_t camera_bytes = 0;   // the camera's answer to it; 0 when none came
    int speed_index = -1;           // speed_switch: the index asked for
};

// Throws std::runtime_error when the logs are not a run of the protocol
// (a stray byte, a frame cut short, an answer that never ends).
std::vector<exchange> read_exchanges(const std::string& received, const std::string& sent);

}  // namespace bench
