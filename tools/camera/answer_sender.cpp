// SPDX-License-Identifier: MIT

#include "tools/camera/answer_sender.h"

#include <algorithm>

#include "tools/camera/answers.h"

namespace camera {

// Turns the planned frames of an answer into timed writes on the line, altered as the fault plan
// asks. The send method wraps send_frames, which goes frame by frame: it looks up the faults, logs
// them, decides whether they count, damages a copy, divides it into pieces and hands these to
// write_pieces. State outlives a single answer: glued bytes and their labels wait for the next
// write, and once silent_ is set no later answer goes out.
std::string frame_label(const std::string& answer, int occurrence, int index, int count) {
    if (answer == "greeting") return "greeting" + std::to_string(index + 1);
    if (answer == "ping") return "ping" + std::to_string(index + 1) + "#" + std::to_string(occurrence);
    std::string frame = index == count - 1 ? "last" : std::to_string(index);
    return answer + "#" + std::to_string(occurrence) + "/" + frame;
}

// Works in two passes around the CRC. Body, type and top-bit changes come first, so the CRC
// figured afterwards agrees with them; marker, crc and flip come last, so the new CRC cannot hide
// them. Faults of a pass apply in the order given: a body fault after a top-bit one rewrites byte
// 4 and keeps the bit only if its own value has it.
void damage_frame(Frame& frame, const std::vector<const Fault*>& faults, const crc16_way* crc_way) {
    bool refigure = crc_way != nullptr;
    for (const Fault* f : faults) {
        if (f->kind == FaultKind::body) {
            put_le(&frame[3], static_cast<std::uint32_t>(f->value), 2);
            refigure = true;
        } else if (f->kind == FaultKind::type) {
            frame[2] = low_byte(f->value);
            refigure = true;
        } else if (f->kind == FaultKind::top_bit) {
            frame[4] |= 0x80;
            refigure = true;
        }
    }
    if (refigure) {
        unsigned sum = crc_way != nullptr ? crc16_in_way(*crc_way, &frame[crc_first], crc_span)
                                          : static_cast<unsigned>(crc(&frame[crc_first]));
        bool high_first = crc_way != nullptr && crc_way->high_first;
        // With high_first the two bytes trade places: a sum of 0x1234 puts 0x34 at crc_high and
        // 0x12 at crc_low.
        frame[high_first ? crc_high : crc_low] = low_byte(sum);
        frame[high_first ? crc_low : crc_high] = low_byte(sum >> 8);
    }
    for (const Fault* f : faults) {
        if (f->kind == FaultKind::marker) {
            // Inverting a byte always changes it, but the same fault listed twice on one frame
            // restores it.
            frame[0] ^= 0xFF;
            frame[end_index] ^= 0xFF;
        } else if (f->kind == FaultKind::crc) {
            frame[crc_low] ^= 0xFF;
            frame[crc_high] ^= 0xFF;
        } else if (f->kind == FaultKind::flip) {
            // Bit BIT of the frame as it goes out: byte BIT / 8, bit BIT % 8
            // counted from the least significant.
            frame[static_cast<std::size_t>(f->value / 8)] ^= static_cast<std::uint8_t>(1u << (f->value % 8));
        }
    }
}

Bytes wire_bytes(const Frame& frame, const std::vector<const Fault*>& faults) {
    Bytes wire(frame.begin(), frame.end());
    for (const Fault* f : faults) {
        // Taken afresh for each fault, because insert and erase invalidate the iterator.
        auto at = wire.begin() + slipped_byte;
        if (f->kind == FaultKind::more)
            wire.insert(at, *at);
        else if (f->kind == FaultKind::fewer)
            wire.erase(at);
    }
    return wire;
}

namespace {

// The body length without its top bit: bytes 0x24 0x81 give 0x124, which is 292.
int body_of(const Frame& frame) { return frame[3] | ((frame[4] & 0x7F) << 8); }

}  // namespace

bool unexamined(const Fault& fault, const std::string& answer, int index, int count, const Frame& frame) {
    if (fault.kind == FaultKind::top_bit) return true;
    // On a frame with a 20-byte body, body=0x8014 alters only the top bit, so it does not count.
    // This needs the frame as planned, before any damage.
    if (fault.kind == FaultKind::body) return (fault.value & 0x7FFF) == body_of(frame);
    bool greeting = answer == "greeting";
    if (fault.kind == FaultKind::crc || fault.kind == FaultKind::marker) return greeting;
    // Timing and length faults end here as well, so even a split that leaves every byte intact
    // counts as a fault.
    if (fault.kind != FaultKind::type) return false;
    if (greeting) return true;
    bool multi_frame = answer == "dirdl" || answer == "chunk";
    if (!multi_frame || index == count - 1) return false;
    if (index > 0) return fault.value != 3;
    // A first frame of type 3 is data when it carries its header.
    int header = answer == "dirdl" ? listing_header_size : chunk_header_size;
    return fault.value != 3 || body_of(frame) >= header;
}

// The pieces must not add up to more than the frame holds; after a cut they add up to less, and
// the rest is never written. Pauses fall only between pieces, and a failed write abandons those
// that remain.
bool AnswerSender::write_pieces(const Bytes& frame, const std::vector<std::size_t>& pieces, int pause_ms) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) line_.pause(pause_ms);
        Bytes out;
        // Glued bytes join the first piece in a single write; the swap also empties held_, so they
        // go out once.
        if (i == 0) out.swap(held_);
        out.insert(out.end(), frame.begin() + static_cast<long>(at),
                   frame.begin() + static_cast<long>(at + pieces[i]));
        at += pieces[i];
        if (!line_.write(out.data(), out.size())) return false;
    }
    return true;
}

// A frame that the noise of the line damaged is faulted as much as one the
// fault plan damaged: the program may not take it.
SendResult AnswerSender::send(const std::string& answer, int occurrence, const std::vector<Frame>& frames) {
    long long hits = line_.noise_hits_to_program();
    SendResult result = send_frames(answer, occurrence, frames);
    if (line_.noise_hits_to_program() != hits) result.faulted = true;
    // Nothing went out, for instance because each frame was dropped or glued, so the count is
    // taken at the end instead.
    if (!result.written && !result.vanished) result.received_when_written = line_.received_now();
    return result;
}

SendResult AnswerSender::send_frames(const std::string& answer, int occurrence,
                                     const std::vector<Frame>& frames) {
    SendResult result;
    // A camera switched off: the requests still arrive and are logged, but
    // nothing answers them.
    if (silent_) {
        result.faulted = true;
        return result;
    }
    int count = static_cast<int>(frames.size());
    for (int index = 0; index < count; ++index) {
        std::string label = frame_label(answer, occurrence, index, count);
        std::vector<const Fault*> faults = plan_.faults_for(answer, occurrence, index, count);
        // Finds the first fault of a kind, so of two cuts or two splits on a frame only the
        // earlier one takes effect.
        auto has = [&](FaultKind kind) {
            return std::find_if(faults.begin(), faults.end(),
                                [&](const Fault* f) { return f->kind == kind; });
        };
        for (const Fault* f : faults)
            recorder_.event("fault " + label + " " + f->text.substr(f->text.find(':') + 1));
        const Frame& planned = frames[static_cast<std::size_t>(index)];
        for (const Fault* f : faults)
            if (!unexamined(*f, answer, index, count, planned)) result.faulted = true;
        // Vanish is tested before silent, and silent before drop, so the most drastic fault on a
        // frame wins. The first two abandon the rest of the answer, while drop skips one frame,
        // its pauses included.
        if (has(FaultKind::vanish) != faults.end()) {
            recorder_.event("vanished");
            line_.vanish();
            result.vanished = true;
            return result;
        }
        if (has(FaultKind::silent) != faults.end()) {
            recorder_.event("silent");
            silent_ = true;
            result.faulted = true;
            return result;
        }
        if (has(FaultKind::drop) != faults.end()) continue;

        Frame built = planned;
        damage_frame(built, faults, &crc_way_);
        // Bytes slip after the CRC is figured, so the CRC still belongs to the frame at its proper
        // length.
        Bytes frame = wire_bytes(built, faults);
        bool held_back = has(FaultKind::late) != faults.end() || has(FaultKind::delay) != faults.end();
        if (!result.written && held_back) result.began_late = true;
        if (has(FaultKind::late) != faults.end()) line_.pause(late_ms);
        // Delays add up, also with late: late and delay=500 together hold the frame back 6500 ms.
        for (const Fault* f : faults)
            if (f->kind == FaultKind::delay) line_.pause(f->value);

        std::size_t length = frame.size();
        if (auto cut = has(FaultKind::cut); cut != faults.end())
            length = std::min(length, static_cast<std::size_t>((*cut)->value));
        std::vector<std::size_t> pieces;
        int pause = split_pause_ms;
        if (auto split = has(FaultKind::split); split != faults.end()) {
            std::size_t total = 0;
            for (int piece : (*split)->pieces) {
                // Clipping to what is left makes the pieces add up to length: for 10 bytes, 4,20
                // gives 4 and 6, and 4,3 gives 4, 3 and a final 3.
                std::size_t size = std::min(static_cast<std::size_t>(piece), length - total);
                if (size) pieces.push_back(size);
                total += size;
            }
            if (total < length) pieces.push_back(length - total);
        } else if (has(FaultKind::bytes) != faults.end()) {
            pieces.assign(length, 1);
            pause = byte_pause_ms;
        } else if (length) {
            pieces.push_back(length);
        }

        // A glued frame is only stored, so its split or bytes fault has no effect. If it is the
        // last of its answer, it waits for the next answer's first write.
        if (has(FaultKind::glue) != faults.end()) {
            held_.insert(held_.end(), frame.begin(), frame.begin() + static_cast<long>(length));
            held_labels_.push_back(label);
            continue;
        }
        // With cut=0 there is nothing to write or log, and bytes held from earlier frames keep
        // waiting.
        if (pieces.empty()) continue;
        std::vector<std::string> labels;
        labels.swap(held_labels_);
        labels.push_back(label);
        // Read after the hold-back and just before the first write, so requests that arrived
        // during the pause are included.
        if (!result.written) result.received_when_written = line_.received_now();
        bool written = write_pieces(frame, pieces, pause);
        result.written = true;
        for (const std::string& l : labels)
            recorder_.event((written ? "sent " : "unsent ") + l + (written ? "" : " (the line ended)"));
        if (!written) return result;
    }
    return result;
}

}  // namespace camera
