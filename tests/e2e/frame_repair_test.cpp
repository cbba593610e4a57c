// SPDX-License-Identifier: MIT
// A damaged chunk frame that one flipped bit explains is put right, but
// never placed on the strength of one copy: only when another attempt's
// damaged copy of the same place repairs to the same data from another bit.  Three flips can
// look like one, and then a repair is wrong.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"
#include "tests/e2e/one_picture.h"

namespace {

using e2e::expect::count_of;
using e2e::expect::counter_content;

using e2e::one_picture::picture;
using e2e::one_picture::stamp;
using e2e::one_picture::stamp_name;

const std::string repaired_line = "\nA damaged frame repaired to the same bytes from two copies: placed";
// Three chunks: the first attempt asks for chunks 1 to 3 (the camera's
// answers 1 to 3), the second, from the start again, up to the last chunk
// with a frame missing (answers 4 and 5 for the second chunk).
constexpr std::uint32_t size = 20000;

std::vector<std::string> flips(const std::string& where, const std::vector<int>& bits) {
    std::vector<std::string> faults;
    for (int bit : bits) faults.push_back(where + ":flip=" + std::to_string(bit));
    return faults;
}

struct Copies {
    const char* name;
    std::vector<std::string> faults;
    int placed;    // frames placed from two repairs that agree
    int attempts;  // the attempts the picture took
    friend void PrintTo(const Copies& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class DamagedCopies : public ::testing::TestWithParam<Copies> {};

// The picture is whole with the camera's bytes, in as many attempts as the
// repairs allow and no fewer.
TEST_P(DamagedCopies, PlaceAFrameOnlyWhenTwoRepairsAgree) {
    const Copies& c = GetParam();
    e2e::Result r = e2e::one_picture::fetch(size, c.faults);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.events_starting("fault-unused").empty()) << r.report();
    const std::map<std::string, std::string> expected{{stamp_name, counter_content(size, stamp)}};
    EXPECT_TRUE(r.files == expected) << "the folder holds other files or other bytes than the camera's\n"
                                     << r.out;
    EXPECT_EQ(count_of(r.out, repaired_line), c.placed) << r.out;
    std::string last = "\nAttempt " + std::to_string(c.attempts) + " of " + picture;
    std::string one_more = "\nAttempt " + std::to_string(c.attempts + 1) + " of " + picture;
    if (c.attempts > 1) {
        EXPECT_NE(r.out.find(last), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find(one_more), std::string::npos) << r.out;
}

// Bit numbers of the camera's flip fault: frame byte times 8 plus the bit.
// Frame 5 of a chunk answer is a full data frame in its middle.
INSTANTIATE_TEST_SUITE_P(
    FrameRepair, DamagedCopies,
    ::testing::Values(
        // One flip in each attempt, at different bits: both put right to the
        // camera's data, so the second attempt completes the picture.
        Copies{"OneFlipInTwoAttempts", joined({flips("chunk#2/5", {1000}), flips("chunk#5/5", {1500})}), 1,
               2},
        // Two damaged frames side by side, and the chunk's first frame (its
        // data after the chunk header), in one answer.
        Copies{"FramesSideBySideAndAChunksFirst",
               joined({flips("chunk#2/5", {900}), flips("chunk#2/6", {2000}), flips("chunk#5/5", {333}),
                       flips("chunk#5/6", {1777}), flips("chunk#2/0", {400}), flips("chunk#5/0", {2300})}),
               3, 2},
        // Three flips that the repair takes for one (it flips bit 882 as
        // well): the two copies disagree, nothing is placed, and the frame
        // comes whole in a third attempt.
        Copies{"ThreeFlipsLookLikeOne",
               joined({flips("chunk#2/5", {801, 1206, 67}), flips("chunk#5/5", {1500})}), 0, 3},
        // A copy with two flips is never repaired: the copy with three,
        // repaired wrong, waits alone and is never placed.
        Copies{"TwoFlipsAreNeverRepaired",
               joined({flips("chunk#2/5", {801, 1206, 67}), flips("chunk#5/5", {40, 41})}), 0, 3},
        // The same bit flipped in both copies: the same bytes twice may be
        // damage that repeats, which agrees with itself whatever it holds.
        Copies{"NeverTheSameFlipTwice", joined({flips("chunk#2/5", {1000}), flips("chunk#5/5", {1000})}), 0,
               3},
        // The picture's first frame names it: it must come whole.
        Copies{"NeverThePicturesFirstFrame", joined({flips("chunk#1/0", {1000}), flips("chunk#4/0", {1500})}),
               0, 3}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
