// SPDX-License-Identifier: MIT
// Frame layout and CRC, pinned by facts that do not come from our own code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/frame_format.h"

// Checks the CRC against a known value and its two implementations against each other, then builds
// frames from short messages and damages them. Together the cases fix the layout: start marker at
// byte 0, message from byte 1, CRC at 297 and 298, end marker at 299.
TEST(Crc, MatchesThePublishedCheckValue) {
    const char digits[] = "123456789";
    EXPECT_EQ(0x2189, crc_bytes(reinterpret_cast<const unsigned char*>(digits), 9));
}

TEST(Crc, OfAnEmptyFrameIsZero) {
    unsigned char zeros[crc_span] = {};
    EXPECT_EQ(0, crc(zeros));
}

// Frames are built and checked with the table; it must give the bit by bit
// value for every byte in every position.
TEST(Crc, FromTheTableIsTheBitByBitValue) {
    unsigned char data[crc_span] = {};
    EXPECT_EQ(crc(data), crc_from_table(data));
    for (int at : {0, 1, 147, 294, 295})
        for (int value = 1; value < 256; ++value) {
            // Only this byte is nonzero, as it is cleared again before the next value, so a
            // mismatch names one value in one place.
            data[at] = static_cast<unsigned char>(value);
            ASSERT_EQ(crc(data), crc_from_table(data)) << "byte " << at << " = " << value;
            data[at] = 0;
        }
    unsigned state = 12345;
    for (int round = 0; round < 50; ++round) {
        // The state runs on between rounds, so each gets new bytes, while the fixed seed makes a
        // failure repeat.
        for (unsigned char& b : data)
            b = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
        ASSERT_EQ(crc(data), crc_from_table(data)) << "round " << round;
    }
}

TEST(BuildFrame, AcknowledgementWithCountZeroIsTheKnownFrame) {
    const unsigned char message[] = {0x00, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    unsigned char frame[frame_size];
    build_frame(frame, message, 8);
    unsigned char expected[frame_size] = {0xC0, 0x00, 0x03, 0x04, 0x00, 0x01};
    expected[297] = 0xB9;
    expected[298] = 0xA4;
    expected[299] = 0xC1;
    EXPECT_EQ(0, std::memcmp(expected, frame, frame_size));
    EXPECT_TRUE(frame_is_intact(frame));
}

TEST(BuildFrame, EmptyMessageIsMarkersAroundZeros) {
    unsigned char frame[frame_size];
    // A nonzero fill shows up any byte that build_frame leaves unwritten.
    std::memset(frame, 0xAA, sizeof frame);
    build_frame(frame, nullptr, 0);
    EXPECT_EQ(0xC0, frame[0]);
    EXPECT_EQ(0xC1, frame[299]);
    for (int i = 1; i < 299; ++i) ASSERT_EQ(0, frame[i]) << "byte " << i;
}

TEST(BuildFrame, DamageIsDetected) {
    const unsigned char message[] = {0x05, 0x10, 0x02, 0x00, 0xAB, 0xCD};
    unsigned char frame[frame_size];
    build_frame(frame, message, 6);
    for (int at : {0, 1, 150, 296, 297, 298, 299}) {
        unsigned char copy[frame_size];
        std::memcpy(copy, frame, frame_size);
        copy[at] ^= 0x40;
        EXPECT_FALSE(frame_is_intact(copy)) << "flipped byte " << at;
    }
}

// Low byte first: 0x10, 0x80 is 0x8010, or 16 without its top bit. 0x24, 0x01 is 292, the most a
// body can hold: 296 checked bytes less the 4 ahead of it. At 293 the plain length stays, but the
// bounded one stops at 292.
TEST(BodyLength, TakesFifteenBitsIgnoringTheTopBit) {
    struct {
        unsigned char low, high;
        int expected, bounded;
    } cases[] = {{0x10, 0x80, 16, 16},
                 {0xFF, 0xFF, 32767, 292},
                 {0x24, 0x01, 292, 292},
                 {0x25, 0x01, 293, 292},
                 {0x00, 0x00, 0, 0}};
    for (const auto& c : cases) {
        unsigned char frame[frame_size] = {};
        frame[3] = c.low;
        frame[4] = c.high;
        EXPECT_EQ(c.expected, body_length(frame)) << int(c.low) << " " << int(c.high);
        EXPECT_EQ(c.bounded, bounded_body_length(frame));
    }
}
