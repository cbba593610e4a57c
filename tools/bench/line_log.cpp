// SPDX-License-Identifier: MIT

#include "tools/bench/line_log.h"

#include <stdexcept>

#include "link/frame_format.h"

namespace bench {

namespace {

// Turns the two byte logs of a run into a list of exchanges in two passes. The first cuts the
// program's bytes into units, each recognised by its first byte and, for some, by its position or
// later bytes. The second walks the units in order and takes one answer from the camera's log for
// each unit that was answered, so both logs have to describe the same run from its start. A
// mismatch ends in std::runtime_error.
constexpr std::size_t wakeup_size = 6;
constexpr std::size_t closing_size = 4;
constexpr unsigned ping_command = 0x0031;

// The camera's frames, one answer after the other: every answer ends with
// the camera's acknowledgement frame.
class camera_answers {
public:
    // Keeps a reference, not a copy: the string has to outlive this object.
    explicit camera_answers(const std::string& sent) : sent_(sent) {}

    // Steps over whole frames until one has the acknowledgement type in its third byte, and
    // returns the length with that frame included: two data frames and an acknowledgement give 3 *
    // frame_size.
    std::size_t next_answer() {
        std::size_t start = at_;
        for (;;) {
            if (at_ + frame_size > sent_.size())
                throw std::runtime_error("the camera's log ends inside an answer");
            unsigned char type = static_cast<unsigned char>(sent_[at_ + 2]);
            at_ += frame_size;
            if (type == type_ack) return at_ - start;
        }
    }
    bool exhausted() const { return at_ == sent_.size(); }

private:
    const std::string& sent_;
    std::size_t at_ = 0;
};

unsigned char byte_at(const std::string& bytes, std::size_t at) {
    if (at >= bytes.size()) throw std::runtime_error("the program's log ends inside a unit");
    return static_cast<unsigned char>(bytes[at]);
}

// The command is stored low byte first: 31 00 at offsets 9 and 10 reads as 0x0031, a ping.
unit_kind frame_kind(const std::string& received, std::size_t at) {
    if (at + frame_size > received.size()) throw std::runtime_error("the program's log ends inside a frame");
    unsigned char type = byte_at(received, at + 2);
    if (type == type_ack) return unit_kind::ack;
    unsigned command = byte_at(received, at + 9) | (byte_at(received, at + 10) << 8);
    return command == ping_command ? unit_kind::ping : unit_kind::request;
}

// The kind and the length of the unit that begins at `at`.
exchange unit_at(const std::string& received, std::size_t at) {
    exchange unit{};
    switch (byte_at(received, at)) {
    case start_marker:
        unit.kind = frame_kind(received, at);
        unit.program_bytes = frame_size;
        break;
    case 0x00:
        // A 00 means three things: at offset 0 the wakeup, before a 01 the closing, otherwise the
        // start of a speed attempt. The length test lets a lone 00 at the end of the log count as
        // the last of these.
        if (at == 0) {
            unit.kind = unit_kind::wakeup;
            unit.program_bytes = wakeup_size;
        } else if (at + 1 < received.size() && byte_at(received, at + 1) == 0x01) {
            unit.kind = unit_kind::closing;
            unit.program_bytes = closing_size;
        } else {
            unit.kind = unit_kind::speed_zero;
            unit.program_bytes = 1;
        }
        break;
    case 0x42:
        unit.kind = unit_kind::speed_switch;
        unit.program_bytes = 2;
        unit.speed_index = byte_at(received, at + 1);
        break;
    case 0x53:
        unit.kind = unit_kind::speed_s;
        unit.program_bytes = 1;
        break;
    default:
        throw std::runtime_error("the program's log holds a byte that begins no unit at offset " +
                                 std::to_string(at));
    }
    return unit;
}

}  // namespace

std::vector<exchange> read_exchanges(const std::string& received, const std::string& sent) {
    std::vector<exchange> units;
    camera_answers answers(sent);
    for (std::size_t at = 0; at < received.size();) {
        exchange unit = unit_at(received, at);
        at += unit.program_bytes;
        units.push_back(unit);
    }
    // A second pass is needed because a ping is judged by the unit after it.
    for (std::size_t i = 0; i < units.size(); ++i) {
        exchange& unit = units[i];
        bool answered = unit.kind == unit_kind::wakeup || unit.kind == unit_kind::request;
        // A ping was answered when the program acknowledged the answer.
        if (unit.kind == unit_kind::ping)
            answered = i + 1 < units.size() && units[i + 1].kind == unit_kind::ack;
        if (answered) unit.camera_bytes = answers.next_answer();
    }
    // Bytes left over mean that answers were matched to the wrong units.
    if (!answers.exhausted())
        throw std::runtime_error("the camera sent more than the program's units account for");
    return units;
}

}  // namespace bench
