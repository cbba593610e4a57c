// SPDX-License-Identifier: MIT
// A damaged frame put right when one flipped bit explains its CRC (the bit
// it put right told), and left alone otherwise.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/frame_format.h"
#include "link/frame_repair.h"

namespace {

// Bits a flip is repaired in: frame bytes 1 to 298.
constexpr int first_bit = 8;
constexpr int last_bit = 8 * 299 - 1;

// A full data frame with a body that is not all zeros, so that a flip of
// any bit shows.
std::vector<unsigned char> data_frame() {
    unsigned char message[max_message];
    message[0] = 0x37;
    message[1] = 0x00;
    message[2] = max_body & 0xFF;
    message[3] = max_body >> 8;
    unsigned state = 2003;
    for (int i = 4; i < max_message; ++i)
        message[i] = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
    std::vector<unsigned char> frame(frame_size);
    build_frame(frame.data(), message, max_message);
    return frame;
}

void flip(std::vector<unsigned char>& frame, int bit) {
    frame[static_cast<size_t>(bit / 8)] ^= static_cast<unsigned char>(1u << (bit % 8));
}

}  // namespace

TEST(FrameRepair, EverySingleFlipIsPutRight) {
    const std::vector<unsigned char> good = data_frame();
    std::vector<unsigned char> repaired(frame_size);
    for (int bit = first_bit; bit <= last_bit; ++bit) {
        std::vector<unsigned char> damaged = good;
        flip(damaged, bit);
        ASSERT_FALSE(frame_is_intact(damaged.data()));
        ASSERT_EQ(repair_single_flip(damaged.data(), repaired.data()), bit) << "bit " << bit;
        ASSERT_EQ(repaired, good) << "bit " << bit;
    }
}

// A flip in the CRC bytes: the data came as it was sent.
TEST(FrameRepair, AFlipInTheCrcLeavesTheDataAsItCame) {
    const std::vector<unsigned char> good = data_frame();
    std::vector<unsigned char> repaired(frame_size);
    for (int bit = 8 * crc_low; bit < 8 * end_index; ++bit) {
        std::vector<unsigned char> damaged = good;
        flip(damaged, bit);
        ASSERT_EQ(repair_single_flip(damaged.data(), repaired.data()), bit) << "bit " << bit;
        EXPECT_EQ(0, std::memcmp(repaired.data(), damaged.data(), crc_low)) << "bit " << bit;
        EXPECT_TRUE(frame_is_intact(repaired.data())) << "bit " << bit;
    }
}

// Every pair of flips among the 2384 bits: none looks like one flip.
TEST(FrameRepair, NoTwoFlipsAreRepaired) {
    const std::vector<unsigned char> good = data_frame();
    std::vector<unsigned char> repaired(frame_size);
    std::vector<unsigned char> damaged = good;
    long long pairs = 0;
    for (int a = first_bit; a <= last_bit; ++a) {
        flip(damaged, a);
        for (int b = a + 1; b <= last_bit; ++b) {
            flip(damaged, b);
            ASSERT_EQ(repair_single_flip(damaged.data(), repaired.data()), -1) << "bits " << a << ", " << b;
            flip(damaged, b);
            ++pairs;
        }
        flip(damaged, a);
    }
    EXPECT_EQ(pairs, 2384LL * 2383 / 2);
}

TEST(FrameRepair, LeavesAnIntactFrameOrOneWithAMarkerWrong) {
    const std::vector<unsigned char> good = data_frame();
    std::vector<unsigned char> repaired(frame_size, 0xAA);
    EXPECT_EQ(repair_single_flip(good.data(), repaired.data()), -1);
    // A marker that is not the frame's, with one flip in the body as well:
    // the frame does not begin or end where a frame would.
    for (int marker_bit : {0, 3, 8 * end_index, 8 * end_index + 7}) {
        std::vector<unsigned char> damaged = good;
        flip(damaged, marker_bit);
        EXPECT_EQ(repair_single_flip(damaged.data(), repaired.data()), -1) << "bit " << marker_bit;
        flip(damaged, 8 * 100 + 2);
        EXPECT_EQ(repair_single_flip(damaged.data(), repaired.data()), -1) << "bit " << marker_bit;
    }
    EXPECT_EQ(repaired, std::vector<unsigned char>(frame_size, 0xAA));
}
