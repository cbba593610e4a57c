// SPDX-License-Identifier: MIT
#include "link/crc_variants.h"

namespace {

// Mirrors the low 16 bits, bit 0 trading places with bit 15: 0x1021 becomes 0x8408. Higher bits
// are dropped.
unsigned reflected16(unsigned value) {
    unsigned result = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (value & (1u << bit)) result |= 1u << (15 - bit);
    return result;
}

// `value` is the starting register in normal bit order, whatever the family; a reflected family
// has it mirrored here, with the polynomial.
unsigned crc16_from(const crc16_family& family, unsigned value, const unsigned char* data, size_t size) {
    if (family.reflected) {
        unsigned polynomial = reflected16(family.polynomial);
        value = reflected16(value);
        for (size_t i = 0; i < size; ++i) {
            value ^= data[i];
            for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ polynomial : value >> 1;
        }
        return value & 0xFFFFu;
    }
    for (size_t i = 0; i < size; ++i) {
        // The top bit is tested first here, so each byte enters at bits 8 to 15; the masks below
        // drop what the shift pushes past bit 15.
        value ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000u) ? ((value << 1) ^ family.polynomial) & 0xFFFFu : (value << 1) & 0xFFFFu;
    }
    return value;
}

}  // namespace

unsigned crc16_plain(const crc16_family& family, const unsigned char* data, size_t size) {
    return crc16_from(family, 0, data, size);
}

// The initial value is given as it enters the register in the family's own
// bit order, as the usual catalogue of CRC-16s gives it.
unsigned crc16_in_way(const crc16_way& way, const unsigned char* data, size_t size) {
    // crc16_from mirrors a reflected family's value again, so the two cancel: 0x0001 goes in as
    // 0x8000 and enters the register as 0x0001.
    unsigned initial = way.family.reflected ? reflected16(way.initial) : way.initial;
    return (crc16_from(way.family, initial, data, size) ^ way.final_xor) & 0xFFFFu;
}

// Polynomials stand in normal form even for reflected ways. "kermit" and "kermit-high-first" give
// the same value from crc16_in_way, which ignores `high_first`.
const crc16_way crc16_common_ways[] = {
    {"kermit", {0x1021, true}, 0x0000, 0x0000, false},
    {"x-25", {0x1021, true}, 0xFFFF, 0xFFFF, false},
    {"kermit-high-first", {0x1021, true}, 0x0000, 0x0000, true},
    {"arc", {0x8005, true}, 0x0000, 0x0000, false},
    {"modbus", {0x8005, true}, 0xFFFF, 0x0000, false},
    {"xmodem", {0x1021, false}, 0x0000, 0x0000, false},
    {"ccitt-false", {0x1021, false}, 0xFFFF, 0x0000, false},
    {"dnp", {0x3D65, true}, 0x0000, 0xFFFF, false},
};
const int crc16_common_way_count = sizeof crc16_common_ways / sizeof crc16_common_ways[0];
