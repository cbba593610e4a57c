// SPDX-License-Identifier: MIT

#include "tools/bench/least_time.h"

#include <algorithm>

namespace bench {

namespace {

const long speeds[] = {9600, 19200, 38400, 57600, 115200};

// The two directions of the line and the program's own clock.
struct timeline {
    double program = 0;     // the program's time
    double to_camera = 0;   // the line from the program is busy until then
    double to_program = 0;  // the line from the camera is busy until then
    double byte_seconds = static_cast<double>(bits_per_byte) / 9600.0;
    line_time result;

    // The program hands `bytes` to the port; they arrive at the camera when
    // the line has carried them.  Returns that time.
    double write(std::size_t bytes) {
        double start = std::max(program, to_camera);
        to_camera = start + static_cast<double>(bytes) * byte_seconds;
        result.line_seconds += static_cast<double>(bytes) * byte_seconds;
        result.program_bytes += static_cast<long long>(bytes);
        return to_camera;
    }
    // The camera answers once the request has arrived; the program goes on
    // once the answer has.
    void answer(double request_arrived, std::size_t bytes) {
        double start = std::max(request_arrived, to_program);
        to_program = start + static_cast<double>(bytes) * byte_seconds;
        program = std::max(program, to_program);
        result.line_seconds += static_cast<double>(bytes) * byte_seconds;
        result.camera_bytes += static_cast<long long>(bytes);
        ++result.turns;
    }
    void pause(double seconds) {
        program += seconds;
        result.pause_seconds += seconds;
    }
};

}  // namespace

long speed_bits_per_second(int index) { return index >= 0 && index < 5 ? speeds[index] : 0; }

line_time least_time(const std::vector<exchange>& units) {
    timeline line;
    long bits_per_second = 9600;
    bool greeted = false;  // the next acknowledgement is the greeting's
    for (const exchange& unit : units) {
        double arrived = line.write(unit.program_bytes);
        switch (unit.kind) {
        case unit_kind::wakeup:
            line.answer(arrived, unit.camera_bytes);
            greeted = true;
            break;
        case unit_kind::request: line.answer(arrived, unit.camera_bytes); break;
        case unit_kind::ping:
            if (unit.camera_bytes > 0) {
                line.answer(arrived, unit.camera_bytes);
            } else {
                line.pause(read_time_out);
                line.pause(failed_pause);
                ++line.result.failed_attempts;
            }
            break;
        case unit_kind::ack:
            if (greeted) line.pause(greeting_pause);
            greeted = false;
            break;
        case unit_kind::speed_zero:
            ++line.result.speed_attempts;
            line.pause(attempt_pause);
            break;
        case unit_kind::speed_switch:
            // The switch command leaves at the old speed before the port changes.
            line.program = std::max(line.program, line.to_camera);
            if (speed_bits_per_second(unit.speed_index) > 0)
                bits_per_second = speed_bits_per_second(unit.speed_index);
            line.byte_seconds = static_cast<double>(bits_per_byte) / static_cast<double>(bits_per_second);
            break;
        case unit_kind::speed_s: line.pause(attempt_pause); break;
        case unit_kind::closing: break;
        }
    }
    line.result.least_seconds = line.program;
    line.result.drain_seconds = std::max(0.0, line.to_camera - line.program);
    return line.result;
}

}  // namespace bench
