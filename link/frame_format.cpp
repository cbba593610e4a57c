// SPDX-License-Identifier: MIT

#include "link/frame_format.h"

#include <cstring>
#include <utility>

int crc(const unsigned char* data) { return crc_bytes(data, crc_span); }

int crc_bytes(const unsigned char* data, size_t size) {
    unsigned value = 0;
    for (size_t i = 0; i < size; ++i) {
        unsigned byte = data[i];
        // Without a branch: whether the data bit differs from the value's
        // low bit is as good as random, and a mispredicted branch a bit cost
        // more than the rest of the step.
        for (int bit = 0; bit < 8; ++bit) {
            unsigned differs = (value ^ (byte >> bit)) & 1u;
            value = (value >> 1) ^ (0x8408u & (0u - differs));
        }
    }
    return static_cast<int>(value & 0xFFFFu);
}

void build_frame(unsigned char* frame, const unsigned char* message, int length) {
    std::memset(frame, 0, frame_size);
    if (length > 0) std::memcpy(frame + crc_first, message, static_cast<size_t>(length));
    int sum = crc_from_table(frame + crc_first);
    frame[0] = start_marker;
    frame[end_index] = end_marker;
    frame[crc_low] = static_cast<unsigned char>(sum & 0xFF);
    frame[crc_high] = static_cast<unsigned char>(sum >> 8);
}

int body_length(const unsigned char* frame) { return frame[3] | ((frame[4] & 0x7F) << 8); }

namespace {

// entry[k][n]: the CRC step for byte n followed by k zero bytes, so that a
// run of bytes takes one look-up each.  Only the look-ups for the run's
// first two bytes wait for the CRC so far: the others are summed first, and
// the chain from one run to the next is two look-ups long.
constexpr int widest_run = 16;

struct crc_tables {
    unsigned short entry[widest_run][256] = {};
    constexpr crc_tables() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned value = byte;
            for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ 0x8408u : value >> 1;
            entry[0][byte] = static_cast<unsigned short>(value);
        }
        for (int k = 1; k < widest_run; ++k)
            for (unsigned byte = 0; byte < 256; ++byte) {
                unsigned before = entry[k - 1][byte];
                entry[k][byte] = static_cast<unsigned short>((before >> 8) ^ entry[0][before & 0xFFu]);
            }
    }
};

constexpr crc_tables tables;

// The run's bytes from the third on, each looked up as it stands.
template <size_t run, size_t... k>
unsigned later_bytes(const unsigned char* d, std::index_sequence<k...>) {
    return (0u ^ ... ^ tables.entry[run - 3 - k][d[k + 2]]);
}

template <size_t run>
unsigned crc_run(unsigned value, const unsigned char* d) {
    const auto& t = tables.entry;
    unsigned later = later_bytes<run>(d, std::make_index_sequence<run - 2>{});
    unsigned first = value ^ (d[0] | (static_cast<unsigned>(d[1]) << 8));
    return later ^ t[run - 1][first & 0xFFu] ^ t[run - 2][first >> 8];
}

static_assert(crc_span % 8 == 0, "the CRC span is taken sixteen bytes, then eight, at a time");

}  // namespace

int crc_from_table(const unsigned char* data) {
    unsigned value = 0;
    size_t i = 0;
    for (; i + 16 <= crc_span; i += 16) value = crc_run<16>(value, data + i);
    for (; i < crc_span; i += 8) value = crc_run<8>(value, data + i);
    return static_cast<int>(value);
}

bool frame_is_intact(const unsigned char* frame) {
    int sum = crc_from_table(frame + crc_first);
    return frame[0] == start_marker && frame[end_index] == end_marker && frame[crc_low] == (sum & 0xFF) &&
           frame[crc_high] == (sum >> 8);
}
