// SPDX-License-Identifier: MIT

#include "tests/e2e/e2e_bytes.h"

#include <cstdio>
#include <stdexcept>

#include "link/frame_format.h"

namespace e2e::bytes {

namespace {
// Builds the byte strings that tests compare with the traffic on the line. Each message is written
// as hexadecimal text, turned into bytes by from_hex and, for most of them, passed to frame, which
// returns a full fixed-size frame; wakeup and closing stay bare bytes. Sequence numbers are
// spliced into the text through seq_hex, whereas paths, handles and le32 values are already raw
// and are appended after the conversion. The results are plain strings, so a whole conversation is
// made by concatenating them.
std::string seq_hex(std::uint8_t seq) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", seq);
    return text;
}

// Only the low byte survives the cast, so body has to stay below 256. That allows namefordir a
// path of 238 characters (238 + 17 = 255) and nameforfile one of 234 (234 + 21 = 255).
std::string length_hex(std::size_t body) { return to_hex(std::string(1, static_cast<char>(body))); }

// The head ends with the length field; the sequence follows as four bytes, low byte first, then
// the raw handle. The length 14 (20) in the callers' heads counts everything after the first four
// bytes: 12 more of the head, 4 of sequence, 4 of handle.
std::string with_handle(const char* head, std::uint8_t seq, const std::string& h) {
    return frame(from_hex(std::string(head) + " " + seq_hex(seq) + " 00 00 00") + h);
}

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string from_hex(const std::string& text) {
    std::string bytes;
    // Holds the first digit of a pair, or -1 when none is waiting. Skipped characters leave it
    // alone, so "C 0" still gives the byte C0.
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a plain char may be negative and would then never equal 0xB7 or 0xC2.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\n' || c == 0xB7) continue;
        if (c == 0xC2) continue;  // first byte of the middle dot
        int value = digit(static_cast<char>(c));
        if (value < 0) throw std::invalid_argument("not hexadecimal: " + text);
        if (high < 0) {
            high = value;
        } else {
            bytes += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    // A digit still waiting here had no partner.
    if (high >= 0) throw std::invalid_argument("odd hexadecimal digit count: " + text);
    return bytes;
}

std::string to_hex(const std::string& bytes) {
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps a byte such as C0 from being sign-extended and printed as FFFFFFC0.
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
        if (i) text += ' ';
        text += digits;
    }
    return text;
}

std::string frame(const std::string& message) {
    unsigned char built[frame_size];
    build_frame(built, reinterpret_cast<const unsigned char*>(message.data()),
                static_cast<int>(message.size()));
    // The explicit length matters: frames contain zero bytes, at which a plain C string would end.
    return std::string(reinterpret_cast<const char*>(built), frame_size);
}

std::string program_ack(std::uint8_t count) {
    return frame(from_hex(seq_hex(count) + " 03 04 00 01 00 00 00"));
}

std::string wakeup() { return from_hex("00 53 55 55 55 55"); }
std::string closing() { return from_hex("00 01 00 00"); }
std::string ping() { return frame(from_hex("00 10 0C 00 · 00 00 00 00 · 31 00 · 01 60 · 0C 00 00 00")); }

std::string speed_attempt(int index) {
    return from_hex("00 42") + std::string(1, static_cast<char>(index)) + from_hex("53") + ping();
}

// Low byte first, whatever the host's byte order: 20000 is 0x4E20 and gives 20 4E 00 00.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string handle(const std::string& hex8) {
    std::string bytes = from_hex(hex8);
    // The messages that carry a handle have fixed length fields that count on exactly four bytes.
    if (bytes.size() != 4) throw std::invalid_argument("a handle has four bytes: " + hex8);
    return bytes;
}

std::string unknown1(std::uint8_t seq) {
    return frame(
        from_hex("00 10 10 00 · 00 00 00 00 · 1E 00 · 01 60 · 10 00 00 00 · " + seq_hex(seq) + " 00 00 00"));
}

std::string getdisk(std::uint8_t seq) {
    return frame(from_hex("00 10 14 00 · 00 00 00 00 · 18 00 · 01 60 · 14 00 00 00 · " + seq_hex(seq) +
                          " 00 00 00 · 1E 00 00 00"));
}

std::string usedisk(std::uint8_t seq) {
    return frame(from_hex("00 10 21 00 · 00 00 00 00 · 14 00 · 21 A0 · 21 00 00 00 · " + seq_hex(seq) +
                          " 00 00 00 · 52 45 4D 4F 56 41 42 4C 45 5F 31 3A · 00 00 00 00 00"));
}

std::string namefordir(std::uint8_t seq, const std::string& path) {
    // 17 is the 16 fixed bytes after the first four plus the closing zero. For root_path, 17
    // characters long, the sum is 34, so "22" goes into both length fields.
    std::string ll = length_hex(path.size() + 17);
    return frame(from_hex("00 10 " + ll + " 00 · 00 00 00 00 · 02 00 · 21 A0 · " + ll + " 00 00 00 · " +
                          seq_hex(seq) + " 00 00 00") +
                 path + from_hex("00"));
}

std::string nameforfile(std::uint8_t seq, const std::string& path) {
    // Four more than in namefordir, for the extra 01 00 00 00 before the path.
    std::string ll = length_hex(path.size() + 21);
    return frame(from_hex("00 10 " + ll + " 00 · 00 00 00 00 · 01 00 · 41 A0 · " + ll + " 00 00 00 · " +
                          seq_hex(seq) + " 00 00 00 · 01 00 00 00") +
                 path + from_hex("00"));
}

std::string prepdirdl(std::uint8_t seq, const std::string& h) {
    return with_handle("00 10 14 00 · 00 00 00 00 · 04 00 · 01 60 · 14 00 00 00", seq, h);
}

std::string prepfdl(std::uint8_t seq, const std::string& h) {
    return with_handle("00 10 14 00 · 00 00 00 00 · 17 00 · 01 60 · 14 00 00 00", seq, h);
}

std::string dirdl(std::uint8_t seq, const std::string& h) {
    return frame(
        from_hex("00 10 1C 00 · 00 00 00 00 · 2A 00 · 81 A0 · 1C 00 00 00 · " + seq_hex(seq) + " 00 00 00") +
        h + from_hex("E8 03 00 00 · 00 00 00 00"));
}

std::string forgetd(std::uint8_t seq, const std::string& h) {
    return with_handle("00 10 14 00 · 00 00 00 00 · 03 00 · 01 60 · 14 00 00 00", seq, h);
}

std::string forgetf(std::uint8_t seq, const std::string& h) {
    return with_handle("00 10 14 00 · 00 00 00 00 · 11 00 · 01 60 · 14 00 00 00", seq, h);
}

std::string chunk(std::uint8_t seq, const std::string& h, std::uint32_t length) {
    return frame(
        from_hex("00 10 18 00 · 00 00 00 00 · 12 00 · 01 60 · 18 00 00 00 · " + seq_hex(seq) + " 00 00 00") +
        h + le32(length));
}

// The sequence must be the one request_frame was built with; nothing here compares them.
std::string exchange(const std::string& request_frame, std::uint8_t seq) {
    return request_frame + program_ack(seq);
}

}  // namespace e2e::bytes
