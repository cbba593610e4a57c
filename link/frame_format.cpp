#include "link/frame_format.h"

#include <cstring>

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

// entry[k][n]: the CRC step for byte n followed by k zero bytes, so that
// eight bytes take eight look-ups and no dependent chain between them.
struct crc_tables {
    unsigned short entry[8][256] = {};
    constexpr crc_tables() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned value = byte;
            for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ 0x8408u : value >> 1;
            entry[0][byte] = static_cast<unsigned short>(value);
        }
        for (int k = 1; k < 8; ++k)
            for (unsigned byte = 0; byte < 256; ++byte) {
                unsigned before = entry[k - 1][byte];
                entry[k][byte] = static_cast<unsigned short>((before >> 8) ^ entry[0][before & 0xFFu]);
            }
    }
};

constexpr crc_tables tables;
static_assert(crc_span % 8 == 0, "the CRC span is taken eight bytes at a time");

}  // namespace

int crc_from_table(const unsigned char* data) {
    const auto& t = tables.entry;
    unsigned value = 0;
    for (size_t i = 0; i < crc_span; i += 8) {
        const unsigned char* d = data + i;
        unsigned first = value ^ (d[0] | (static_cast<unsigned>(d[1]) << 8));
        value = t[7][first & 0xFFu] ^ t[6][first >> 8] ^ t[5][d[2]] ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^
                t[1][d[6]] ^ t[0][d[7]];
    }
    return static_cast<int>(value);
}

bool frame_is_intact(const unsigned char* frame) {
    int sum = crc_from_table(frame + crc_first);
    return frame[0] == start_marker && frame[end_index] == end_marker && frame[crc_low] == (sum & 0xFF) &&
           frame[crc_high] == (sum >> 8);
}
