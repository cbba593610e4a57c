// SPDX-License-Identifier: MIT
// The camera's multi-frame answers read back by the rules the program reads
// them with: listing data from frame byte 25 of the first frame and frame
// byte 5 of the others, chunk data from frame byte 41 and frame byte 5.
#include "tools/camera/answers.h"

#include <gtest/gtest.h>

namespace camera {
namespace {

// Splits test data into listing and chunk answers and checks that the program's reading rules give
// the same data back. The data rises by 7 from byte to byte, modulo 256, so a lost, doubled or
// misplaced byte shows in the comparison. The builders under test cut it into frames,
// expect_well_formed judges each frame by itself, and read_back joins the bodies again. Single
// replies and acknowledgements are checked at fixed frame bytes.
Bytes counting(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = low_byte(static_cast<long>(i * 7 + 3));
    return data;
}

Bytes read_back(const std::vector<Frame>& frames, int first_data_byte) {
    Bytes data;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        int start = i == 0 ? first_data_byte : body_start;
        // The body length counts the answer's header too, so the first frame gives up the bytes
        // before its data: 25 - 5 = 20 for a listing, 41 - 5 = 36 for a chunk. A first body
        // shorter than that would make the length negative.
        int length = body_length(f.data()) - (start - body_start);
        data.insert(data.end(), f.begin() + start, f.begin() + start + length);
    }
    return data;
}

void expect_well_formed(const std::vector<Frame>& frames, int body_limit, std::uint8_t camera_seq) {
    for (const Frame& f : frames) {
        EXPECT_TRUE(frame_is_intact(f.data()));
        EXPECT_NE(f[2], type_ack);
        EXPECT_EQ(f[1], camera_seq);
        EXPECT_LE(body_length(f.data()), body_limit);
        // Whatever lies between the end of the body and the CRC must be zero. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        for (int i = body_start + body_length(f.data()); i < crc_low; ++i)
            ASSERT_EQ(f[static_cast<std::size_t>(i)], 0) << i;
    }
}

struct Case {
    std::size_t size;
    int body;
    std::size_t frames;
};

class ListingFraming : public ::testing::TestWithParam<Case> {};

TEST_P(ListingFraming, CarriesTheListingBackToBack) {
    const Case& c = GetParam();
    Bytes listing = counting(c.size);
    std::vector<Frame> frames = listing_frames(0x37, Echo{0x2A, 0xA081, 6}, listing, c.body);
    EXPECT_EQ(frames.size(), c.frames);
    expect_well_formed(frames, c.body, 0x37);
    EXPECT_EQ(read_back(frames, 25), listing);
    EXPECT_GE(body_length(frames[0].data()), listing_header_size);
}

// The first frame has room for 292 - 20 = 272 listing bytes and the later ones for 292, so 273
// bytes need a second frame and 565 = 272 + 292 + 1 a third. With a body limit of 20 the header
// fills the first frame alone, and 10 bytes already take two.
INSTANTIATE_TEST_SUITE_P(Sizes, ListingFraming,
                         ::testing::Values(Case{0, 292, 1}, Case{1, 292, 1}, Case{272, 292, 1},
                                           Case{273, 292, 2}, Case{564, 292, 2}, Case{565, 292, 3},
                                           Case{30001, 292, 103}, Case{10, 20, 2}, Case{45, 20, 4},
                                           Case{100, 60, 2}));

class ChunkFraming : public ::testing::TestWithParam<Case> {};

TEST_P(ChunkFraming, CarriesTheChunkAfterItsHeader) {
    const Case& c = GetParam();
    Bytes data = counting(c.size);
    ChunkInfo info{Handle{9, 8, 7, 0xF6}, 100, 5000, 20};
    std::vector<Frame> frames = chunk_frames(0x37, Echo{0x12, 0x6001, 14}, info, data, c.body);
    EXPECT_EQ(frames.size(), c.frames);
    expect_well_formed(frames, c.body, 0x37);
    EXPECT_EQ(read_back(frames, 41), data);
    EXPECT_EQ(frames[0][chunk_indicator_byte], 20);
    EXPECT_GE(body_length(frames[0].data()), chunk_header_size);
}

// Here the first frame holds 292 - 36 = 256 data bytes; 9308 = 256 + 31 * 292 fills 32 frames
// exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkFraming,
                         ::testing::Values(Case{0, 292, 1}, Case{256, 292, 1}, Case{257, 292, 2},
                                           Case{9308, 292, 32}, Case{1, 36, 2}, Case{100, 136, 1},
                                           Case{101, 136, 2}));

TEST(ChunkFraming, TimestampAtDataOffset50LandsOnFrameByte91) {
    Bytes data = counting(60);
    put_le(&data[50], 0x12345678, 4);
    std::vector<Frame> frames = chunk_frames(0, Echo{}, ChunkInfo{}, data, max_body);
    EXPECT_EQ(get_le32(&frames[0][91]), 0x12345678u);
}

TEST(Replies, HandleOrSizeSitsInFrameBytes25To28) {
    Frame reply = reply_frame(0x37, Echo{0x02, 0xA021, 4}, Handle{0x01, 0x00, 0x00, 0xFF});
    EXPECT_TRUE(frame_is_intact(reply.data()));
    EXPECT_EQ(hex(&reply[25], 4), "01 00 00 FF");
    EXPECT_EQ(reply[17], 4);
    // Frame bytes 5 to 28 are 24 body bytes; a shorter body would end before the handle does.
    EXPECT_GE(body_length(reply.data()), 24);
}

TEST(Replies, PingAnswerAndAckAreWhatThePingTests) {
    EXPECT_EQ(ping_answer_frame(0x37, 0x09)[9], 0x09);
    Frame ack = camera_ack_frame(0x37);
    EXPECT_EQ(hex(&ack[0], 9), "C0 37 03 04 00 01 00 00 00");
    EXPECT_TRUE(frame_is_intact(ack.data()));
}

}  // namespace
}  // namespace camera
