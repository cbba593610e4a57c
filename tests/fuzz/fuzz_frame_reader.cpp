// SPDX-License-Identifier: MIT
// Fuzzes the frame reader (`readpack` over the program's serial port on a
// pseudo-terminal) with arbitrary bytes arriving in arbitrary pieces.
//
// Input: a count K, K piece sizes, then the camera's bytes.  The bytes
// arrive in pieces of those sizes, taken in turn (one piece when there are
// none); a size of 0 is a silence past the port's time-out at that place
// (the first one only: a silence costs its time).  After fuzz::max_pieces
// pieces the rest comes as one.
//
// The reader is checked against what the frame transport promises: the
// bytes are read in order as frames of 300, whatever their pieces; a frame
// that a silence or the camera's going away cuts short gives 0, with the
// bytes that came at the start of the buffer and the rest of the buffer as
// it was; the bytes after a silence begin the next frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/frame.h"
#include "tests/fuzz/fuzz_line.h"

namespace {

constexpr unsigned char untouched = 0xA5;  // the buffer's content before each read

struct Read {
    int result;
    std::string start;  // the bytes the read put at the start of the buffer
};

std::vector<fuzz::Piece> parse(const std::uint8_t* data, std::size_t size) {
    std::vector<fuzz::Piece> pieces;
    if (size == 0) return pieces;
    std::size_t sizes = data[0] < size ? data[0] : size - 1;
    std::vector<std::size_t> plan(data + 1, data + 1 + sizes);
    std::string stream(reinterpret_cast<const char*>(data + 1 + sizes), size - 1 - sizes);
    bool any_size = false;
    for (std::size_t s : plan) any_size = any_size || s != 0;
    if (!any_size) plan = {stream.size()};
    bool silence_taken = false;
    for (std::size_t at = 0, turn = 0; at < stream.size(); ++turn) {
        std::size_t length =
            pieces.size() + 1 == fuzz::max_pieces ? stream.size() - at : plan[turn % plan.size()];
        if (length == 0) {
            if (!silence_taken && !pieces.empty()) pieces.back().silence_after = true;
            silence_taken = true;
            continue;
        }
        pieces.push_back({stream.substr(at, length), false});
        at += length;
    }
    if (!pieces.empty()) pieces.back().silence_after = false;  // the camera goes away then anyway
    return pieces;
}

// What each read must give, up to the first one after the last byte.
std::vector<Read> expected_reads(const std::vector<fuzz::Piece>& pieces) {
    std::string stream;
    std::size_t silence_at = std::string::npos;
    for (const fuzz::Piece& p : pieces) {
        stream += p.bytes;
        if (p.silence_after) silence_at = stream.size();
    }
    std::vector<Read> reads;
    std::size_t at = 0;
    for (;;) {
        if (silence_at != std::string::npos && silence_at < at + frame_size) {
            reads.push_back({0, stream.substr(at, silence_at - at)});
            at = silence_at;
            silence_at = std::string::npos;
            continue;
        }
        if (at + frame_size > stream.size()) {
            reads.push_back({0, stream.substr(at)});
            return reads;
        }
        reads.push_back({frame_size, stream.substr(at, frame_size)});
        at += frame_size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_private_folder(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<fuzz::Piece> pieces = parse(data, size);
    std::vector<Read> expected = expected_reads(pieces);
    // Exactly one frame's room: a write past it is a heap overflow.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[frame_size]);

    fuzz::FuzzLine line(pieces);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::memset(buffer.get(), untouched, frame_size);
        int result = readpack(buffer.get(), frame_size);
        const Read& want = expected[i];
        if (result != want.result)
            fuzz::fail("read " + std::to_string(i) + " gave " + std::to_string(result) + ", expected " +
                       std::to_string(want.result));
        if (std::memcmp(buffer.get(), want.start.data(), want.start.size()) != 0)
            fuzz::fail("read " + std::to_string(i) +
                       ": the bytes at the start of the buffer are not those that came");
        for (std::size_t b = want.start.size(); b < static_cast<std::size_t>(frame_size); ++b)
            if (buffer[b] != untouched)
                fuzz::fail("read " + std::to_string(i) + " changed buffer byte " + std::to_string(b) +
                           " after the " + std::to_string(want.start.size()) + " that came");
    }
    line.finish();
    return 0;
}
