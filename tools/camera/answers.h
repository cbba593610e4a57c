// SPDX-License-Identifier: MIT
// The frames the camera sends: greeting, ping answer, reply frames, the
// data frames of a listing or a file chunk, and its acknowledgement frame.
// Pure layout code; what is sent when is the session's business.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/camera/bytes.h"

namespace camera {

constexpr std::uint8_t type_reply = 0x10;  // reply and data frames
constexpr int listing_header_size = 20;    // frame bytes 5 to 24 of a listing's first frame
constexpr int chunk_header_size = 36;      // frame bytes 5 to 40 of a chunk's first frame
constexpr int chunk_indicator_byte = 14;   // picture (>19) or thumbnail, in the chunk header

// Frame bytes 1 to N of a message -> the whole frame, with markers and CRC.
Frame make_frame(const Bytes& message);

// Type 3, body 01 00 00 00, sequence byte = the camera's own number.
Frame camera_ack_frame(std::uint8_t camera_seq);

// The first greeting frame: a reply frame that names the camera.
Frame greeting_frame(std::uint8_t camera_seq);

// First frame of the answer to a ping; frame byte 9 is 0x09 for a camera
// that answers properly.
Frame ping_answer_frame(std::uint8_t camera_seq, std::uint8_t byte9);

// What a reply's message header echoes of its request.
struct Echo {
    std::uint16_t command = 0;
    std::uint16_t flags = 0;
    std::uint8_t seq = 0;
};

// A reply frame: header, status 0 at frame bytes 21-24, `value` at frame
// bytes 25-28 (handle or file size), then `extra` from frame byte 29 on.
Frame reply_frame(std::uint8_t camera_seq, const Echo& echo, const Handle& value, const Bytes& extra = {});

// The data frames of a listing (not the closing acknowledgement frame).
// The first frame's body holds the 20-byte listing header and then data from
// frame byte 25; each further frame holds data from frame byte 5. No frame's
// body exceeds `body_per_frame` (20 to 292).
std::vector<Frame> listing_frames(std::uint8_t camera_seq, const Echo& echo, const Bytes& listing,
                                  int body_per_frame);

// What the 36-byte header of a chunk's first frame tells.
struct ChunkInfo {
    Handle handle{};
    std::uint32_t position = 0;     // offset of this chunk in the file
    std::uint32_t file_length = 0;  // bytes the camera holds for the file
    std::uint8_t indicator = 0;     // frame byte 14
};

// The data frames of one chunk (not the closing acknowledgement frame), with
// the data from frame byte 41 in the first frame and from frame byte 5 in
// the others; `body_per_frame` is 36 to 292.
std::vector<Frame> chunk_frames(std::uint8_t camera_seq, const Echo& echo, const ChunkInfo& info,
                                const Bytes& data, int body_per_frame);

}  // namespace camera
