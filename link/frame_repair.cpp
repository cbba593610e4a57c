// SPDX-License-Identifier: MIT
#include "link/frame_repair.h"

#include <cstring>

#include "link/check_sums.h"
#include "link/frame_format.h"

namespace {

// Bits a single flip may hit: frame bytes 1 to 298, the CRC's included.
constexpr int repairable_bytes = crc_span + 2;
constexpr int repairable_bits = 8 * repairable_bytes;
constexpr int syndromes = 1 << 16;

// For each syndrome, the bit whose flip gives it (byte from frame byte 1,
// times 8, plus the bit), or -1.  Built at the first damaged frame: the CRC
// of a frame with only that bit set, or, in the CRC bytes, the bit itself.
struct flip_table {
    short bit_of[syndromes];
    flip_table() {
        for (short& bit : bit_of) bit = -1;
        unsigned char data[crc_span] = {};
        for (int bit = 0; bit < 8 * crc_span; ++bit) {
            data[bit / 8] = static_cast<unsigned char>(1u << (bit % 8));
            bit_of[crc_from_table(data)] = static_cast<short>(bit);
            data[bit / 8] = 0;
        }
        for (int bit = 0; bit < 16; ++bit) bit_of[1 << bit] = static_cast<short>(8 * crc_span + bit);
    }
};

const flip_table& table() {
    static const flip_table built;
    return built;
}

}  // namespace

int repair_single_flip(const unsigned char* frame, unsigned char* repaired) {
    if (frame[0] != start_marker || frame[end_index] != end_marker) return -1;
    unsigned stored = frame[crc_low] | (static_cast<unsigned>(frame[crc_high]) << 8);
    // A camera that reckons its CRC a constant away from the program's own
    // puts that constant into every syndrome; in another polynomial or byte
    // order no flip can be told.
    long offset = camera_check_sum_offset();
    if (offset < 0) return -1;
    unsigned syndrome =
        static_cast<unsigned>(crc_from_table(frame + crc_first)) ^ stored ^ static_cast<unsigned>(offset);
    if (syndrome == 0) return -1;
    int bit = table().bit_of[syndrome];
    if (bit < 0 || bit >= repairable_bits) return -1;
    std::memcpy(repaired, frame, frame_size);
    repaired[crc_first + bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    return 8 * crc_first + bit;
}
