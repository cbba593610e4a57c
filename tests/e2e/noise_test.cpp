// SPDX-License-Identifier: MIT
// Runs over the simulated camera's noisy line, one seed fixed for each kind
// of fault: flipped bits, lost bytes, doubled bytes on the camera's bytes,
// and flipped bits on the program's.  Whatever the noise hits, every picture
// lands whole under its name, nothing damaged is left behind, and the run
// ends with status 0.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::counter_content;

const std::string disk =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=30000 timestamp=2003-04-05T06:07:08\n"
    "file AUT_0002.JPG size=20000 timestamp=2003-04-05T06:07:09\n"
    "file AUT_0003.JPG size=10000 timestamp=2003-04-05T06:07:10\n";
const std::map<std::string, std::string> pictures = {
    {"aut_20030405-060708.jpg", counter_content(30000, 1049522828)},
    {"aut_20030405-060709.jpg", counter_content(20000, 1049522829)},
    {"aut_20030405-060710.jpg", counter_content(10000, 1049522830)},
};

struct NoiseCase {
    const char* name;
    std::vector<std::string> noise;  // the camera's noise options
    const char* counted;             // the camera's count line of the noise that must have struck
};

void PrintTo(const NoiseCase& c, std::ostream* out) { *out << c.name; }

class NoisyLine : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoisyLine, EveryPictureLandsWhole) {
    const NoiseCase& c = GetParam();
    e2e::Run run;
    run.disk_text = disk;
    run.camera = c.noise;
    run.timeout_seconds = 150;
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.files == pictures) << r.err;
    // The noise struck, and something was tried again.
    std::vector<std::string> counts = r.events_starting(c.counted);
    ASSERT_EQ(counts.size(), 1u) << r.report();
    EXPECT_EQ(counts[0].find(std::string(c.counted) + "0 "), std::string::npos) << counts[0];
    EXPECT_NE(r.out.find("\nAttempt 2 of "), std::string::npos);
}

const NoiseCase noise_cases[] = {
    {"FlippedBits", {"--noise", "bit=2e-5", "--noise-seed", "3"}, "noise to-program flips="},
    {"LostBytes", {"--noise", "drop=1e-4", "--noise-seed", "5"}, "noise to-program flips=0 drops="},
    {"DoubledBytes", {"--noise", "dup=1e-4", "--noise-seed", "7"}, "noise to-program flips=0 drops=0 dups="},
    {"FlippedBitsToTheCamera",
     {"--noise", "bit=1e-5", "--noise-to-camera", "--noise-seed", "2"},
     "noise to-camera flips="},
};

INSTANTIATE_TEST_SUITE_P(Noise, NoisyLine, ::testing::ValuesIn(noise_cases),
                         [](const ::testing::TestParamInfo<NoiseCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
