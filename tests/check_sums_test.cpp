// SPDX-License-Identifier: MIT
// How the camera's frames show the way it reckons its check sums: one
// intact frame shows the program's own way, two frames of other content
// that one other way explains make it likely and the next decides; what
// noise or a repeated fault does to CRCs shows nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "link/check_sums.h"
#include "link/crc_variants.h"
#include "link/frame_format.h"
#include "link/frame_repair.h"

namespace {

using Frame = std::vector<unsigned char>;

// The message is two fixed bytes, the text's length, a zero byte and the text: "first frame" has
// 11 characters, so it becomes 37 10 0B 00 and the text, 15 bytes in all. The length has one byte
// here, so a text must stay under 256 characters.
Frame frame_of(const std::string& text) {
    Frame f(frame_size);
    std::string message = std::string("\x37\x10", 2) + static_cast<char>(text.size()) + '\0' + text;
    build_frame(f.data(), reinterpret_cast<const unsigned char*>(message.data()),
                static_cast<int>(message.size()));
    return f;
}

// An unknown name throws instead of falling back to some way. The table of cases below calls this
// while the program starts, where a throw ends the whole test program before any test runs.
const crc16_way& way_named(const char* name) {
    for (int i = 0; i < crc16_common_way_count; ++i)
        if (std::strcmp(crc16_common_ways[i].name, name) == 0) return crc16_common_ways[i];
    throw std::invalid_argument(name);
}

// Works on its own copy and replaces just the two CRC bytes, so content and markers stay as built.
// With a sum of 0x906E, crc_low gets 6E and crc_high 90; a high-first way swaps the two.
Frame reckoned(Frame f, const char* way_name) {
    const crc16_way& way = way_named(way_name);
    unsigned sum = crc16_in_way(way, f.data() + crc_first, crc_span);
    f[way.high_first ? crc_high : crc_low] = static_cast<unsigned char>(sum & 0xFF);
    f[way.high_first ? crc_low : crc_high] = static_cast<unsigned char>(sum >> 8);
    return f;
}

// The mask is XORed in, so the stored CRC differs from the right one by exactly `by`: 0x1234 turns
// the bits of 0x34 in the low byte and of 0x12 in the high one.
Frame crc_changed(Frame f, unsigned by) {
    f[crc_low] ^= static_cast<unsigned char>(by & 0xFF);
    f[crc_high] ^= static_cast<unsigned char>(by >> 8);
    return f;
}

Frame markers_off(Frame f) {
    f[0] ^= 0xFF;
    f[end_index] ^= 0xFF;
    return f;
}

TEST(CrcVariants, ReckonTheCatalogueCheckValues) {
    const struct {
        const char* name;
        unsigned check;
    } checks[] = {{"kermit", 0x2189}, {"x-25", 0x906E},        {"arc", 0xBB3D}, {"modbus", 0x4B37},
                  {"xmodem", 0x31C3}, {"ccitt-false", 0x29B1}, {"dnp", 0xEA82}};
    // Single characters and not a string literal, whose closing zero would count in sizeof and
    // change every sum.
    const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (const auto& c : checks)
        EXPECT_EQ(crc16_in_way(way_named(c.name), digits, sizeof digits), c.check) << c.name;
}

struct Evidence {
    const char* name;
    std::vector<Frame> frames;
    camera_check_sums shown;
    friend void PrintTo(const Evidence& e, std::ostream* os) { *os << e.name; }
};

class CheckSumEvidence : public ::testing::TestWithParam<Evidence> {
protected:
    // The evidence is kept outside the fixture and outlives a test, so it is cleared on both sides
    // of each one.
    void SetUp() override { forget_camera_check_sums(); }
    void TearDown() override { forget_camera_check_sums(); }
};

TEST_P(CheckSumEvidence, ShowsTheCamerasWay) {
    for (const Frame& f : GetParam().frames) note_camera_frame(f.data());
    EXPECT_EQ(camera_check_sum_way(), GetParam().shown);
}

// These stand before the table because it copies them as it is initialized, and objects in one
// file are initialized in order. Their texts must differ, since a repeated frame counts as no
// second witness.
const Frame a = frame_of("first frame");
const Frame b = frame_of("second frame");
const Frame c = frame_of("third frame");

// Order matters within a case, as the frames are noted one after another and only the final state
// is compared. The three noise masks differ, so no single constant explains two of those frames,
// while 0xFFFF twice does.
const Evidence evidence[] = {
    {"OneIntactFrame", {crc_changed(a, 0x1234), b}, camera_check_sums::ours},
    {"TwoFramesOneOtherWay", {reckoned(a, "x-25"), reckoned(b, "x-25")}, camera_check_sums::likely},
    {"AThirdFrameThatWay",
     {reckoned(a, "arc"), reckoned(b, "arc"), reckoned(c, "arc")},
     camera_check_sums::its_own},
    {"HighByteFirst",
     {reckoned(a, "kermit-high-first"), reckoned(b, "kermit-high-first"), reckoned(c, "kermit-high-first")},
     camera_check_sums::its_own},
    {"TheSameFrameTwice", {reckoned(a, "xmodem"), reckoned(a, "xmodem")}, camera_check_sums::unknown},
    {"NoiseDamage",
     {crc_changed(a, 0x1234), crc_changed(b, 0x0101), crc_changed(c, 0x8000)},
     camera_check_sums::unknown},
    // A fault that turns the same CRC bits in two frames looks like another
    // initial value; the intact frame after them shows the program's way.
    {"TheSameCrcBitsTurnedTwice",
     {crc_changed(a, 0xFFFF), crc_changed(b, 0xFFFF), c},
     camera_check_sums::ours},
    {"MarkersOffWithTheProgramsCrc", {markers_off(a), markers_off(b)}, camera_check_sums::unknown},
};

INSTANTIATE_TEST_SUITE_P(Frames, CheckSumEvidence, ::testing::ValuesIn(evidence),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

void no_note(const char*, ...) {}

class CheckSumJudgement : public ::testing::Test {
protected:
    void SetUp() override { forget_camera_check_sums(); }
    void TearDown() override { forget_camera_check_sums(); }
};

// The failing frame is judged but never noted, so the way stays unknown until the intact frame b
// settles it.
TEST_F(CheckSumJudgement, AFailingFrameIsTakenOnlyWhenRelyingWithTheWayUnknown) {
    Frame failing = reckoned(a, "dnp");
    EXPECT_FALSE(camera_frame_good(failing.data()));
    rely_on_camera_check_sums(no_note);
    EXPECT_TRUE(camera_frame_good(failing.data()));
    note_camera_frame(b.data());
    EXPECT_FALSE(camera_frame_good(failing.data())) << "a camera shown to reckon as the program";
}

TEST_F(CheckSumJudgement, TheCamerasOwnWayStillTellsDamage) {
    rely_on_camera_check_sums(no_note);
    for (const Frame& f : {reckoned(a, "x-25"), reckoned(b, "x-25"), reckoned(c, "x-25")})
        note_camera_frame(f.data());
    ASSERT_EQ(camera_check_sum_way(), camera_check_sums::its_own);
    // A fourth text, so the verdict must come from the way learned and not from a frame already
    // seen.
    Frame good = reckoned(frame_of("a frame"), "x-25");
    Frame damaged = good;
    damaged[100] ^= 0x04;
    EXPECT_TRUE(camera_frame_good(good.data()));
    EXPECT_TRUE(camera_frame_good(markers_off(good).data()));
    EXPECT_FALSE(camera_frame_good(damaged.data()));
    EXPECT_FALSE(camera_frame_good(frame_of("a frame").data())) << "the program's own way";
}

// A CRC is linear: one flipped bit changes the sum by the same pattern whatever constant is added,
// so the flip can still be located once that constant is known.
TEST_F(CheckSumJudgement, AFlippedBitIsPutRightForACameraAConstantAway) {
    for (const Frame& f : {reckoned(a, "x-25"), reckoned(b, "x-25"), reckoned(c, "x-25")})
        note_camera_frame(f.data());
    Frame good = reckoned(frame_of("a frame"), "x-25");
    Frame damaged = good;
    damaged[100] ^= 0x04;
    Frame repaired(frame_size);
    // The result is the flipped bit's index, counted from each byte's lowest bit: 0x04 is bit 2 of
    // byte 100, hence 802.
    EXPECT_EQ(repair_single_flip(damaged.data(), repaired.data()), 8 * 100 + 2);
    EXPECT_TRUE(repaired == good);
}

}  // namespace
