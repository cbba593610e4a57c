// SPDX-License-Identifier: MIT
// CRC-16 reckoned other ways than the frames' own: another polynomial, bits
// taken most significant first, another initial value or final xor, the
// result stored high byte first.  Pure code, shared with the simulated
// camera, which can reckon its frames' CRC one of these ways.
#pragma once

#include <cstddef>

// A polynomial and the order in which bits are taken; the initial value and
// the final xor are left out (see crc16_plain).
struct crc16_family {
    unsigned polynomial;  // in normal form: 0x1021, 0x8005
    bool reflected;       // bits least significant first, the result reflected too
};

// The families a camera's CRC is tried in; the frames' own comes first.
constexpr crc16_family crc16_families[] = {
    {0x1021, true},
    {0x8005, true},
    {0x1021, false},
    {0x8005, false},
};
constexpr int crc16_family_count = sizeof crc16_families / sizeof crc16_families[0];

// The CRC of `size` bytes in `family`, from the initial value 0, with no
// final xor.  Over a fixed number of bytes another initial value or final
// xor changes it by a constant, whatever the bytes hold: the CRC is linear.
unsigned crc16_plain(const crc16_family& family, const unsigned char* data, size_t size);

// A whole way of reckoning, with a name for the simulated camera's option.
struct crc16_way {
    const char* name;
    crc16_family family;
    unsigned initial;
    unsigned final_xor;
    bool high_first;  // stored high byte first in the frame
};

// The frames' own way first ("kermit"), then common others.
extern const crc16_way crc16_common_ways[];
extern const int crc16_common_way_count;

// The CRC of `size` bytes reckoned `way` (its byte order aside).
unsigned crc16_in_way(const crc16_way& way, const unsigned char* data, size_t size);
