// SPDX-License-Identifier: MIT
// Fuzzes the whole walk, from the root folder's listing to the release of
// the last file, against a camera on the memory port that answers every
// request as it comes, in step, with what it answers taken from the input:
// the root listing, the folder listings, the file sizes, the chunk replies
// and the lies in them.  The listing and walk target plays a fixed script
// whatever the program asks; this one gets deep into the walk (folders
// after folders, downloads of several chunks) from small inputs.
//
// Input: for every answer, in the order the program asks, a control byte
// and what it calls for; once the input is used up the camera answers no
// more and every read is a time-out at once; so too once it has sent 64 KiB
// of file data.  Control byte: the high four
// bits pick a lie (0-7 none; 8 a frame's CRC broken; 9 a frame's type,
// 10 its body length, from the next byte(s); 11 a frame cut short, then a
// silence; 12 a frame dropped; 13 a silence before a frame; 14 a frame sent
// twice; 15 the answer replaced by raw bytes), the frame being the next
// byte modulo the answer's frames.  The low four bits shape the answer:
// - listing (the root's first): entry count, then each name up to a 0 byte
//   (at most 20 bytes); bit 0 pads the listing (a byte of 128-byte units,
//   a pad byte), bit 1 takes the body per frame from a byte;
// - open: a new handle; prepare-file: the size, bits 0-1: two bytes, one
//   byte, four bytes (any value), 0;
// - chunk: min(asked, size - sent) bytes of the file's data (the first
//   chunk takes four bytes of timestamp and a picture indicator first);
//   bit 0 sends at most 37 times a byte's value, bit 1 a byte's value more
//   than asked, bit 2 takes the body per frame from a byte.
//
// Checked as the listing and walk target: the line replayed against the
// protocol's rules and the folder against the pictures that must have
// landed (tests/fuzz/line_replay.h, memory_run.h), in a fresh folder per
// input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/session/walk.h"
#include "link/frame.h"
#include "link/memory_port.h"
#include "protocol/listing.h"
#include "tests/fuzz/memory_run.h"

namespace {

// The input, taken a byte at a time; -1 once it is used up.
struct input_bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    int take() { return at < size ? data[at++] : -1; }
    // `count` bytes, little-endian; the missing ones are 0.
    std::uint32_t take_le(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(std::max(take(), 0)) << (8 * i);
        return value;
    }
};

// The camera's state over one input.
struct camera_state {
    input_bytes input;
    bool gone = false;
    std::uint32_t next_handle = 1;
    std::uint32_t file_number = 0;
    std::int32_t reported = 0;  // the size the last prepare-file reply gave
    long long sent = 0;         // file data sent since
    long long all_sent = 0;     // file data sent over the input
    unsigned char stamp[4] = {};
    unsigned char indicator = 0;
};

camera_state camera;

constexpr unsigned char camera_sequence = 0x37;
constexpr long long most_data = 64 * 1024;

void make_crc_right(std::string& f) {
    auto* bytes = reinterpret_cast<unsigned char*>(&f[0]);
    int value = crc_from_table(bytes + crc_first);
    bytes[crc_low] = static_cast<unsigned char>(value & 0xFF);
    bytes[crc_high] = static_cast<unsigned char>(value >> 8);
}

std::string frame(unsigned char type, const std::string& body) {
    std::size_t length = std::min<std::size_t>(body.size(), max_body);
    std::string f(frame_size, '\0');
    f[0] = static_cast<char>(start_marker);
    f[1] = static_cast<char>(camera_sequence);
    f[2] = static_cast<char>(type);
    f[3] = static_cast<char>(length & 0xFF);
    f[4] = static_cast<char>(length >> 8);
    f.replace(body_start, length, body, 0, length);
    f[end_index] = static_cast<char>(end_marker);
    make_crc_right(f);
    return f;
}

std::string ack_frame() { return frame(type_ack, std::string("\x01\0\0\0", 4)); }

std::string le(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// A reply pair: the request's header echoed, status 0, then `value`.
std::vector<std::string> reply_pair(const unsigned char* request, std::uint32_t value) {
    std::string body(reinterpret_cast<const char*>(request + 5), 16);
    body += le(0) + le(value);
    return {frame(type_message, body), ack_frame()};
}

// Data frames: the first with `header` bytes before its data, every frame
// `per_frame` body bytes at most; then the closing frame.
std::vector<std::string> data_frames(const std::string& header, const std::string& data, int per_frame) {
    std::vector<std::string> frames;
    std::size_t first = static_cast<std::size_t>(std::max(per_frame - static_cast<int>(header.size()), 0));
    frames.push_back(frame(type_message, header + data.substr(0, first)));
    for (std::size_t at = first; at < data.size(); at += static_cast<std::size_t>(per_frame))
        frames.push_back(frame(type_message, data.substr(at, static_cast<std::size_t>(per_frame))));
    frames.push_back(ack_frame());
    return frames;
}

int body_per_frame(bool from_input, int header) {
    if (!from_input) return max_body;
    return header + std::max(camera.input.take(), 0) % (max_body - header + 1);
}

std::vector<std::string> listing_answer(int shape) {
    int count = std::max(camera.input.take(), 0);
    std::string data(35, '\0');  // entries 0 and 1: "." and ".."
    data[0] = static_cast<char>(count);
    data[11] = '.';
    data[32] = '.';
    data[33] = '.';
    for (int i = 2; i < count && camera.input.at < camera.input.size; ++i) {
        std::string name;
        for (int b; name.size() < 20 && (b = camera.input.take()) > 0;) name += static_cast<char>(b);
        std::size_t at = static_cast<std::size_t>(21 * i + 11);
        if (data.size() < at + name.size() + 1) data.resize(at + name.size() + 1, '\0');
        data.replace(at, name.size(), name);
    }
    if (shape & 1) {
        std::size_t pad = static_cast<std::size_t>(std::max(camera.input.take(), 0)) * 128;
        char pad_byte = static_cast<char>(std::max(camera.input.take(), 0));
        if (data.size() < pad) data.resize(pad, pad_byte);
    }
    return data_frames(std::string(20, '\0'), data, body_per_frame(shape & 2, 20));
}

std::uint32_t file_size(int shape) {
    switch (shape & 3) {
    case 0: return camera.input.take_le(2);
    case 1: return camera.input.take_le(1);
    case 2: return camera.input.take_le(4);
    default: return 0;
    }
}

// The file's data from `offset` on: a pattern of the file's number, and
// the timestamp at offsets 50 to 53.
std::string file_data(long long offset, std::size_t count) {
    std::string data(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<char>((offset + static_cast<long long>(i)) * 31 + camera.file_number);
    for (long long at = 50; at < 54; ++at)
        if (at >= offset && at < offset + static_cast<long long>(count))
            data[static_cast<std::size_t>(at - offset)] = static_cast<char>(camera.stamp[at - 50]);
    return data;
}

std::vector<std::string> chunk_answer(const unsigned char* request, int shape) {
    if (camera.sent == 0) {
        std::uint32_t stamp = camera.input.take_le(4);
        std::memcpy(camera.stamp, le(stamp).data(), 4);
        camera.indicator = static_cast<unsigned char>(std::max(camera.input.take(), 0));
    }
    long long asked = fuzz::le32(request + 25);
    long long left = std::max<long long>(camera.reported - camera.sent, 0);
    long long count = std::min(asked, left);
    if (shape & 1) count = std::min<long long>(count, 37LL * std::max(camera.input.take(), 0));
    if (shape & 2) count = asked + std::max(camera.input.take(), 0);
    // A camera that has sent this much in one input goes away: every input
    // stays quick, whatever sizes it reports.
    if (camera.all_sent + count > most_data) {
        camera.gone = true;
        return {};
    }
    std::string data = file_data(camera.sent, static_cast<std::size_t>(count));
    camera.sent += count;
    camera.all_sent += count;
    std::string header(36, '\0');
    header[9] = static_cast<char>(camera.indicator);  // frame byte 14
    return data_frames(header, data, body_per_frame(shape & 4, 37));
}

void set_body_length(std::string& f, std::uint32_t length) {
    f[3] = static_cast<char>(length & 0xFF);
    f[4] = static_cast<char>((length >> 8) & 0xFF);
}

// Sends the answer with the lie the control byte asks for.
void send_answer(std::vector<std::string> frames, int lie) {
    std::vector<memory_piece> pieces(1);
    if (lie == 15) {
        std::size_t count = camera.input.take_le(2) % 1200;
        for (std::size_t i = 0; i < count; ++i)
            pieces[0].bytes += static_cast<char>(std::max(camera.input.take(), 0));
        frames.clear();
    }
    std::size_t target = lie >= 8 && !frames.empty()
                             ? static_cast<std::size_t>(std::max(camera.input.take(), 0)) % frames.size()
                             : frames.size();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        std::string f = frames[k];
        if (k == target) {
            switch (lie) {
            case 8: f[crc_low] = static_cast<char>(~f[crc_low]); break;
            case 9:
                f[2] = static_cast<char>(std::max(camera.input.take(), 0));
                make_crc_right(f);
                break;
            case 10:
                set_body_length(f, camera.input.take_le(2));
                make_crc_right(f);
                break;
            case 11:
                f.resize(static_cast<std::size_t>(std::max(camera.input.take(), 0)) % frame_size);
                pieces.back().bytes += f;
                pieces.back().silence_after = true;
                pieces.emplace_back();
                continue;
            case 12: continue;
            case 13:
                pieces.back().silence_after = true;
                pieces.emplace_back();
                break;
            case 14: pieces.back().bytes += f; break;
            default: break;
            }
        }
        pieces.back().bytes += f;
    }
    for (memory_piece& p : pieces) memory_port_append(std::move(p));
}

void answer(int command, const unsigned char* request) {
    int control = camera.input.take();
    if (control < 0) {
        camera.gone = true;
        return;
    }
    int shape = control & 0x0F;
    std::vector<std::string> frames;
    switch (command) {
    case 0x2A: frames = listing_answer(shape); break;
    case 0x02:
    case 0x01: frames = reply_pair(request, camera.next_handle++); break;
    case 0x17:
        camera.reported = static_cast<std::int32_t>(file_size(shape));
        camera.sent = 0;
        ++camera.file_number;
        frames = reply_pair(request, static_cast<std::uint32_t>(camera.reported));
        break;
    case 0x12:
        frames = chunk_answer(request, shape);
        if (camera.gone) return;
        break;
    default: frames = reply_pair(request, 0); break;
    }
    send_answer(std::move(frames), control >> 4);
}

// The program wrote a frame: a request is answered, an acknowledgement not.
void on_write(const unsigned char* bytes, std::size_t size) {
    if (camera.gone || size != static_cast<std::size_t>(frame_size) || bytes[2] != type_message) return;
    answer(bytes[9] | (bytes[10] << 8), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_private_folder(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::memory_run run({});
    camera = camera_state{};
    camera.input = input_bytes{data, size, 0};
    memory_port_on_write(on_write);
    answer(0x2A, nullptr);  // the root listing, asked for before the walk
    dirent_length = getdir(dirent);
    send_ack();
    walk();
    run.check(fuzz::replay_start{});
    return 0;
}
