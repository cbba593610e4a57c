// SPDX-License-Identifier: MIT
// --retries N: a unit (a picture, a folder listing) gets at most N attempts
// in a row that bring nothing new, wherever in the unit each of them fails.
// Without it, a picture's attempts that fail before its data count only as
// 16 in a row, and a folder's listing gets the hard limit.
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

// Without --retries a folder's listing gets the hard limit of fruitless
// attempts, not the default 8: every picture in the folder comes only with
// it.  Given, --retries holds for it too.
struct ListingBudget {
    const char* name;
    std::vector<std::string> args;
    bool listed;
    friend void PrintTo(const ListingBudget& c, std::ostream* os) { *os << c.name; }
};

class ListingRetries : public ::testing::TestWithParam<ListingBudget> {};

TEST_P(ListingRetries, AreTheHardLimitUnlessRetriesIsGiven) {
    const ListingBudget& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=200 timestamp=2003-04-05T06:07:08\n";
    // The folder's first nine listings damaged: the tenth attempt's comes.
    for (int k = 2; k <= 10; ++k) run.faults.push_back("dirdl#" + std::to_string(k) + "/0:crc");
    run.args = c.args;
    run.args.push_back("4");
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("\nAttempt 8 of " + folder), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt 10 of " + folder) != std::string::npos, c.listed) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt 11 of " + folder), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, c.listed ? 0 : 1) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), c.listed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Retries, ListingRetries,
                         ::testing::Values(ListingBudget{"Default", {}, true},
                                           ListingBudget{"RetriesGiven", {"--retries", "8"}, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Without --retries, a picture's attempt that fails at the open or the size
// exchange counts only against the hard limit of 16 such attempts in a row:
// it tells of the line, not of the picture.  Attempts that reach the data
// and bring nothing still end the picture after the default 8; given,
// --retries counts every attempt.
struct PictureBudget {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> faults;
    int last_attempt;  // of the picture
    bool saved;
    friend void PrintTo(const PictureBudget& c, std::ostream* os) { *os << c.name; }
};

// The picture's open is nameforfile#K at attempt K, its size exchange
// prepfdl#K at the K-th attempt that got past the open.
std::vector<std::string> opens_damaged(int from, int to) {
    std::vector<std::string> faults;
    for (int k = from; k <= to; ++k) faults.push_back("nameforfile#" + std::to_string(k) + "/0:crc");
    return faults;
}

std::vector<std::string> with(std::vector<std::string> faults, const std::vector<std::string>& more) {
    faults.insert(faults.end(), more.begin(), more.end());
    return faults;
}

const PictureBudget picture_budgets[] = {
    // The first size reply damaged, then eight opens: the tenth attempt comes.
    {"FailingBeforeTheData", {}, with(opens_damaged(2, 9), {"prepfdl#1/0:crc"}), 10, true},
    {"FailingBeforeTheDataWithRetriesGiven",
     {"--retries", "8"},
     with(opens_damaged(2, 9), {"prepfdl#1/0:crc"}),
     8,
     false},
    // Every chunk damaged, and the opens of attempts 2 and 4: the eighth
    // attempt that reached the data and brought nothing is the tenth.
    {"FruitlessDataBetween", {}, {"chunk#*/0:crc", "nameforfile#2/0:crc", "nameforfile#4/0:crc"}, 10, false},
    // No attempt gets past the open: the hard limit, in a row, ends the
    // picture.
    {"NeverPastTheOpen", {}, opens_damaged(1, 17), 16, false},
    // Fifteen opens damaged after an attempt that reached the data: the
    // seventeenth attempt is the second to count against the limit.
    {"PastSixteenInAll", {}, with(opens_damaged(2, 16), {"chunk#1/0:crc"}), 17, true},
};

class PictureRetries : public ::testing::TestWithParam<PictureBudget> {};

TEST_P(PictureRetries, CountWhatReachedTheData) {
    const PictureBudget& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=200 timestamp=2003-04-05T06:07:08\n";
    run.faults = c.faults;
    run.args = c.args;
    run.args.push_back("4");
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    auto attempt = [&](int k) { return "\nAttempt " + std::to_string(k) + " of " + picture; };
    EXPECT_NE(r.out.find(attempt(c.last_attempt)), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(attempt(c.last_attempt + 1)), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, c.saved ? 0 : 1) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), c.saved ? 1u : 0u);
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.has_event("closing"));
}

INSTANTIATE_TEST_SUITE_P(Retries, PictureRetries, ::testing::ValuesIn(picture_budgets),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A listing in several frames (the camera's --listing-body 40): the
// sub-folder's 66 bytes come in data frames 0 to 2 (20, 40 and 6 bytes),
// and the name of its one entry ends in frame 2, the root's likewise.
struct ListingCase {
    const char* name;
    std::vector<std::string> faults;
    const char* retries;
    bool listed;       // the folder was walked and its picture saved
    int last_attempt;  // of the folder's listing
    friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }
};

const ListingCase listing_cases[] = {
    // Every listing's closing frame damaged, and no attempt after the first:
    // the frames before it hold every name, which is all the walk reads.
    {"ClosingFrameDamagedEveryTime", {"dirdl#*/last:crc"}, "0", true, 1},
    // Each attempt's good frames reach further than the one's before: none
    // counts against --retries 1, and the third comes whole.
    {"EachAttemptReachesFurther", {"dirdl#2/1:crc", "dirdl#3/2:crc"}, "1", true, 3},
    // The frame that ends the name damaged in every attempt: the first
    // attempt's frames 0 and 1 are new, the next two bring nothing.
    {"NameNeverHeld", {"dirdl#2/2:crc", "dirdl#3/2:crc", "dirdl#4/2:crc", "dirdl#5/2:crc"}, "2", false, 3},
};

class ListingAttempts : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingAttempts, ServeOnceTheirGoodFramesHoldEveryName) {
    const ListingCase& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=200 timestamp=2003-04-05T06:07:08\n";
    run.camera = {"--listing-body", "40"};
    run.faults = c.faults;
    run.args = {"--retries", c.retries, "4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.listed ? 0 : 1) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), c.listed ? 1u : 0u) << r.err;
    if (c.listed) {
        EXPECT_EQ(r.files["aut_20030405-060708.jpg"].size(), 200u);
    }
    auto attempt = [&](int k) {
        return "\nAttempt " + std::to_string(k) + " of " + folder + "\nSend name for dir";
    };
    if (c.last_attempt > 1) {
        EXPECT_NE(r.out.find(attempt(c.last_attempt)), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out.find(attempt(c.last_attempt + 1)), std::string::npos) << r.err;
    // The root listing came whole or served at its first attempt.
    const std::string root_again = "\nAttempt 2 of REMOVABLE_1:\\DC97";
    for (size_t at = r.out.find(root_again); at != std::string::npos; at = r.out.find(root_again, at + 1))
        EXPECT_EQ(r.out.compare(at + root_again.size(), 1, "\\"), 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.has_event("closing"));
}

INSTANTIATE_TEST_SUITE_P(Retries, ListingAttempts, ::testing::ValuesIn(listing_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
