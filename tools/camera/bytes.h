// SPDX-License-Identifier: MIT
// Byte strings and the small conversions the camera needs everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame_format.h"

namespace camera {

using Bytes = std::vector<std::uint8_t>;
using Frame = std::array<std::uint8_t, frame_size>;
using Handle = std::array<std::uint8_t, 4>;

inline std::uint8_t low_byte(long long value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Stores `value` little-endian into `width` bytes at `at`.
void put_le(std::uint8_t* at, std::uint32_t value, int width);
std::uint32_t get_le32(const std::uint8_t* at);

// "C0 00 03" style, upper case, one blank between bytes.
std::string hex(const std::uint8_t* data, std::size_t length);
std::string hex(const Bytes& data);
// The same without blanks: "01000000".
std::string hex_compact(const std::uint8_t* data, std::size_t length);

// Parses hexadecimal bytes; blanks and middle dots between them are ignored.
// Throws std::invalid_argument on anything else or an odd digit count.
Bytes parse_hex(const std::string& text);

// Parses a decimal or 0x-prefixed integer, throws std::invalid_argument.
long long parse_integer(const std::string& text);

}  // namespace camera
