// SPDX-License-Identifier: MIT

#include "tools/camera/answers.h"

#include <algorithm>
#include <cstring>

namespace camera {
namespace {

// Frame bytes 1 to 20 of a camera message: sequence byte, type, body
// length, zero, command, flags, message length, message sequence.
Bytes message_header(std::uint8_t camera_seq, std::uint8_t type, int body, const Echo& echo) {
    // The vector starts at frame byte 1, so m[i] is frame byte i + 1. Bytes not set below stay
    // zero, and callers resize the vector when their header is longer.
    Bytes m(20, 0);
    m[0] = camera_seq;
    m[1] = type;
    // The body length counts from frame byte 5, so the four bytes m[0] to m[3] are outside it. A
    // message of 20 bytes thus has a body of 16.
    put_le(&m[2], static_cast<std::uint32_t>(body), 2);
    put_le(&m[8], echo.command, 2);
    put_le(&m[10], echo.flags, 2);
    put_le(&m[12], static_cast<std::uint32_t>(body), 4);
    m[16] = echo.seq;
    return m;
}

void append(Bytes& to, const std::uint8_t* from, std::size_t length) {
    to.insert(to.end(), from, from + length);
}

Frame data_frame(std::uint8_t camera_seq, const std::uint8_t* data, std::size_t length) {
    Bytes m{camera_seq, type_reply, 0, 0};
    put_le(&m[2], static_cast<std::uint32_t>(length), 2);
    append(m, data, length);
    return make_frame(m);
}

}  // namespace

Frame make_frame(const Bytes& message) {
    Frame frame{};
    // A message longer than max_message is cut off here without an error, so callers limit their
    // data beforehand to keep the body length true.
    build_frame(frame.data(), message.data(),
                static_cast<int>(std::min<std::size_t>(message.size(), max_message)));
    return frame;
}

Frame camera_ack_frame(std::uint8_t camera_seq) {
    return make_frame(Bytes{camera_seq, type_ack, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00});
}

Frame greeting_frame(std::uint8_t camera_seq) {
    static const char name[] = "MIRVALE SIMULATED CAMERA";
    Echo echo{0x0020, 0x6001, 0};
    // sizeof counts the closing NUL, so the name travels as a terminated string.
    Bytes extra(name, name + sizeof name);
    return reply_frame(camera_seq, echo, Handle{0x01, 0x00, 0x00, 0x00}, extra);
}

Frame ping_answer_frame(std::uint8_t camera_seq, std::uint8_t byte9) {
    Echo echo{byte9, 0x6001, 0};
    return make_frame(message_header(camera_seq, type_reply, 16, echo));
}

Frame reply_frame(std::uint8_t camera_seq, const Echo& echo, const Handle& value, const Bytes& extra) {
    // The fixed part takes 28 bytes of the message: 4 before the body and 24 of body. Extra data
    // beyond the remaining room is dropped, and the body length counts only what is kept.
    std::size_t room = max_message - 28;
    std::size_t extra_length = std::min(extra.size(), room);
    Bytes m = message_header(camera_seq, type_reply, static_cast<int>(24 + extra_length), echo);
    // Growing from 20 to 28 bytes adds the zero status at m[20] to m[23] and makes room for the
    // value at m[24].
    m.resize(28, 0);
    std::memcpy(&m[24], value.data(), 4);
    append(m, extra.data(), extra_length);
    return make_frame(m);
}

std::vector<Frame> listing_frames(std::uint8_t camera_seq, const Echo& echo, const Bytes& listing,
                                  int body_per_frame) {
    // The lower bound keeps the subtraction below from wrapping around. At exactly 20 the first
    // frame holds the header alone and the data starts in the second.
    std::size_t per_frame =
        static_cast<std::size_t>(std::clamp(body_per_frame, listing_header_size, max_body));
    // A 500-byte listing with 292 bytes per frame puts 272 bytes in the first frame and the other
    // 228 in the second.
    std::size_t first = std::min(listing.size(), per_frame - listing_header_size);
    Bytes m = message_header(camera_seq, type_reply, static_cast<int>(listing_header_size + first), echo);
    put_le(&m[12], static_cast<std::uint32_t>(listing.size()),
           4);                             // listing length instead of message length
    m.resize(listing_header_size + 4, 0);  // frame bytes 21-24 end the header: status 0
    append(m, listing.data(), first);

    std::vector<Frame> frames{make_frame(m)};
    // An empty listing skips this loop and still yields its header frame.
    for (std::size_t at = first; at < listing.size(); at += per_frame)
        frames.push_back(
            data_frame(camera_seq, listing.data() + at, std::min(per_frame, listing.size() - at)));
    return frames;
}

std::vector<Frame> chunk_frames(std::uint8_t camera_seq, const Echo& echo, const ChunkInfo& info,
                                const Bytes& data, int body_per_frame) {
    // The lower bound is the chunk header's size, so the first frame can hold the header in full.
    std::size_t per_frame = static_cast<std::size_t>(std::clamp(body_per_frame, chunk_header_size, max_body));
    std::size_t first = std::min(data.size(), per_frame - chunk_header_size);
    Bytes m = message_header(camera_seq, type_reply, static_cast<int>(chunk_header_size + first), echo);
    put_le(&m[12], static_cast<std::uint32_t>(chunk_header_size + data.size()), 4);
    m.resize(40, 0);
    std::memcpy(&m[20], info.handle.data(), 4);
    put_le(&m[24], static_cast<std::uint32_t>(data.size()), 4);
    put_le(&m[28], info.position, 4);
    put_le(&m[32], info.file_length, 4);
    m[chunk_indicator_byte - 1] = info.indicator;  // m holds frame bytes from 1 on
    append(m, data.data(), first);

    std::vector<Frame> frames{make_frame(m)};
    // With 292 bytes per frame, 1000 bytes of data go out as 256, 292, 292 and 160.
    for (std::size_t at = first; at < data.size(); at += per_frame)
        frames.push_back(data_frame(camera_seq, data.data() + at, std::min(per_frame, data.size() - at)));
    return frames;
}

}  // namespace camera
