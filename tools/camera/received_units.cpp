// SPDX-License-Identifier: MIT

#include "tools/camera/received_units.h"

#include <algorithm>

namespace camera {

// Groups incoming bytes into protocol units. next waits for a first byte and picks the kind and
// total length from it; read_rest collects the remainder, counting that first byte in the length.
// A silence inside a unit returns the bytes so far, marked incomplete and without a frame.
Unit UnitReader::read_rest(Unit::Kind kind, std::uint8_t first, std::size_t length) {
    Unit unit;
    unit.kind = kind;
    unit.bytes.push_back(first);
    while (unit.bytes.size() < length) {
        std::optional<std::uint8_t> byte = line_.read_byte(unit_gap_ms);
        if (!byte) {
            unit.complete = false;
            return unit;
        }
        unit.bytes.push_back(*byte);
    }
    if (kind == Unit::Kind::frame) std::copy(unit.bytes.begin(), unit.bytes.end(), unit.frame.begin());
    return unit;
}

Unit UnitReader::next() {
    std::optional<std::uint8_t> first = line_.read_byte(wait_forever);
    if (!first) return Unit{};
    switch (*first) {
    case start_marker: return read_rest(Unit::Kind::frame, *first, frame_size);
    case 0x42: return read_rest(Unit::Kind::speed_switch, *first, 2);
    case 0x53: return read_rest(Unit::Kind::speed_s, *first, 1);
    case 0x00: {
        // Peeking leaves the second byte unread: 00 followed by 42 gives speed_zero now and
        // speed_switch on the next call.
        std::optional<std::uint8_t> second = line_.peek_byte(unit_gap_ms);
        if (second == 0x53) return read_rest(Unit::Kind::wakeup, *first, 6);
        if (second == 0x01) return read_rest(Unit::Kind::closing, *first, 4);
        return read_rest(Unit::Kind::speed_zero, *first, 1);
    }
    default: {
        // Collect a run of bytes that begin no unit into one.
        Unit unit;
        unit.kind = Unit::Kind::stray;
        unit.bytes.push_back(*first);
        for (;;) {
            // With no waiting time, the run ends as soon as no byte is ready.
            std::optional<std::uint8_t> more = line_.peek_byte(0);
            if (!more || *more == start_marker || *more == 0x00 || *more == 0x42 || *more == 0x53) break;
            unit.bytes.push_back(*line_.read_byte(0));
        }
        return unit;
    }
    }
}

}  // namespace camera
