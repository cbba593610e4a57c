// SPDX-License-Identifier: MIT
// Cuts what the program sends into the units of the protocol: frames, the
// wake-up and closing sequences, and the single bytes and speed switch
// commands of the speed negotiation.  A unit is recognised by its first byte
// (and for the sequences that begin with 00, by the second).
#pragma once

#include "tools/camera/bytes.h"
#include "tools/camera/line.h"

namespace camera {

struct Unit {
    enum class Kind { frame, wakeup, closing, speed_zero, speed_switch, speed_s, stray, end };
    Kind kind = Kind::end;
    Bytes bytes;           // as received
    bool complete = true;  // false: the line fell silent inside the unit
    Frame frame{};         // kind == frame and complete
};

class UnitReader {
public:
    explicit UnitReader(Line& line) : line_(line) {}
    // Waits for the next unit until the line ends.
    Unit next();

private:
    Unit read_rest(Unit::Kind kind, std::uint8_t first, std::size_t length);
    Line& line_;
};

// Silence that ends a unit that has begun; the program writes every unit
// with one write, except for the pauses of the speed negotiation, which are
// one second long.
constexpr int unit_gap_ms = 2500;

}  // namespace camera
