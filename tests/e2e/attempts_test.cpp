// SPDX-License-Identifier: MIT
// --retries N: a unit (a picture, a folder listing) gets at most N attempts
// in a row that bring nothing new, wherever in the unit each of them fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace {

const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001)";
const std::string picture = folder + R"(\AUT_0001.JPG)";

struct FruitlessCase {
    const char* name;
    std::string unit;  // its camera path, as the trace names its attempts
    // Each attempt's fault, in turn at the open reply and later in the unit,
    // none of which leaves a frame of the unit's data whole.
    std::vector<std::string> faults;
    friend void PrintTo(const FruitlessCase& c, std::ostream* os) { *os << c.name; }
};

// The folder's listing is dirdl#2 on (#1 is the root's), its open
// namefordir#2 on; the picture's open is nameforfile#K at attempt K.  An
// attempt that fails at the open asks for no listing or chunk.
const FruitlessCase fruitless_cases[] = {
    {"Picture",
     picture,
     {"chunk#1/0:crc", "nameforfile#2/0:crc", "chunk#2/0:crc", "nameforfile#4/0:crc", "chunk#3/0:crc",
      "nameforfile#6/0:crc"}},
    {"FolderListing",
     folder,
     {"dirdl#2/0:crc", "namefordir#3/0:crc", "dirdl#3/0:crc", "namefordir#5/0:crc", "dirdl#4/0:crc",
      "namefordir#7/0:crc"}},
};

class FruitlessAttempts : public ::testing::TestWithParam<FruitlessCase> {};

TEST_P(FruitlessAttempts, EndAfterAsManyAsRetriesSays) {
    const FruitlessCase& c = GetParam();
    e2e::Run run;
    // One frame of data: a damaged one leaves nothing of the picture whole.
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=200 timestamp=2003-04-05T06:07:08\n";
    run.faults = c.faults;
    run.args = {"--retries", "3", "4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    // Three fruitless attempts, then the unit is given up; a seventh
    // attempt would have come whole.
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.out.find("\nAttempt 3 of " + c.unit), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt 4 of " + c.unit), std::string::npos) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), 0u);
    EXPECT_TRUE(r.has_event("closing"));
}

INSTANTIATE_TEST_SUITE_P(Retries, FruitlessAttempts, ::testing::ValuesIn(fruitless_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
