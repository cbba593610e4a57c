// SPDX-License-Identifier: MIT
// Writes the frames of one answer to the line, with the faults that the
// fault plan puts on them, and logs what went out.
#pragma once

#include <string>
#include <vector>

#include "link/crc_variants.h"
#include "tools/camera/bytes.h"
#include "tools/camera/fault_plan.h"
#include "tools/camera/line.h"
#include "tools/camera/recorder.h"

namespace camera {

struct SendResult {
    bool faulted = false;     // some frame was not sent as built (a fault, or the line's noise)
    bool vanished = false;    // the camera left the line
    bool written = false;     // some byte of it was written to the line
    bool began_late = false;  // its first frame written was held back (late, delay=MS)
    // The program's bytes received when its first byte went out (after any
    // hold-back), or when the sending ended if none went out: what came by
    // then was written before the program could have seen any of it.
    long long received_when_written = 0;
};

constexpr int late_ms = 6000;  // past the program's 5-second time-out
constexpr int split_pause_ms = 50;
constexpr int byte_pause_ms = 1;

// How frames are named in events and faults: greeting1, ping2#3,
// dirdl#1/4, chunk#2/last.
std::string frame_label(const std::string& answer, int occurrence, int index, int count);

class AnswerSender {
public:
    // Every frame goes out with its CRC reckoned `crc_way`.
    AnswerSender(Line& line, Recorder& recorder, FaultPlan& plan, const crc16_way& crc_way)
        : line_(line), recorder_(recorder), plan_(plan), crc_way_(crc_way) {}
    SendResult send(const std::string& answer, int occurrence, const std::vector<Frame>& frames);

private:
    SendResult send_frames(const std::string& answer, int occurrence, const std::vector<Frame>& frames);
    bool write_pieces(const Bytes& frame, const std::vector<std::size_t>& pieces, int pause_ms);
    Line& line_;
    Recorder& recorder_;
    FaultPlan& plan_;
    crc16_way crc_way_;
    Bytes held_;  // a glued frame, written with the next one
    // Fault `silent` hit: nothing goes out any more, the line stays up.
    bool silent_ = false;
    std::vector<std::string> held_labels_;
};

// Whether `fault` on frame `index` (of `count`) of `answer` changes only what
// the protocol leaves unexamined there: every field of a greeting frame, the
// top bit of a body length, the type of a listing's or chunk's first frame
// (type 3 only on one that carries its header) and of its data frames after
// it (any type but 3).  The frame is then still one the protocol takes as it
// stands, so the answer does not count as faulted: the judge holds the
// program to the whole exchange after it.
bool unexamined(const Fault& fault, const std::string& answer, int index, int count, const Frame& frame);

// The content faults (crc, marker, body, type, top-bit) applied to a frame,
// whose CRC is reckoned `crc_way` (the frames' own when null) before the
// crc and marker faults change it.
void damage_frame(Frame& frame, const std::vector<const Fault*>& faults, const crc16_way* crc_way = nullptr);

// The frame's bytes as they go on the line: one byte more (`more`: frame
// byte `slipped_byte` twice) or one fewer (`fewer`: that byte left out).
Bytes wire_bytes(const Frame& frame, const std::vector<const Fault*>& faults);

}  // namespace camera
