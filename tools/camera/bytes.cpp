// SPDX-License-Identifier: MIT

#include "tools/camera/bytes.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace camera {

// Converts between numbers, raw bytes and their text forms. The writers and formatters do no
// checking and rely on the caller for valid pointers and lengths, whereas the two parsers throw
// std::invalid_argument on malformed text.
void put_le(std::uint8_t* at, std::uint32_t value, int width) {
    // The lowest byte goes first: 300 in width 2 is stored as 2C 01. Higher bytes that do not fit
    // the width are dropped silently.
    for (int i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
}

std::uint32_t get_le32(const std::uint8_t* at) {
    // Widening before the shift matters: a plain byte would be promoted to int, and shifting it by
    // 24 could reach the sign bit.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::string hex(const std::uint8_t* data, std::size_t length) {
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        if (i) text += ' ';
        text += digits;
    }
    return text;
}

std::string hex(const Bytes& data) { return hex(data.data(), data.size()); }

std::string hex_compact(const std::uint8_t* data, std::size_t length) {
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        text += digits;
    }
    return text;
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes parse_hex(const std::string& text) {
    Bytes bytes;
    // Holds the first digit of a byte, or -1 between bytes. Separators do not reset it, so "1 2"
    // parses as the single byte 12.
    int pending = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') continue;
        // The middle dot separates field groups in the protocol's byte tables.
        if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0xB7) {
            ++i;
            continue;
        }
        int value = digit_value(c);
        if (value < 0) throw std::invalid_argument("not a hexadecimal byte string: " + text);
        if (pending < 0) {
            pending = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(pending * 16 + value));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd number of hexadecimal digits: " + text);
    return bytes;
}

long long parse_integer(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty number");
    std::size_t used = 0;
    long long value = 0;
    try {
        // Other numbers are read as decimal even with leading zeros, so "010" is 10.
        bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        value = std::stoll(text, &used, hexadecimal ? 16 : 10);
    } catch (const std::exception&) {
        throw std::invalid_argument("not a number: " + text);
    }
    // Catches trailing characters that stoll leaves unread, as in "12ab" or a bare "0x".
    if (used != text.size()) throw std::invalid_argument("not a number: " + text);
    return value;
}

}  // namespace camera
