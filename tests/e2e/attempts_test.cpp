// SPDX-License-Identifier: MIT
// --retries N: a unit (a picture, a folder listing) is asked again at most N
// times in a row after attempts that bring nothing new, wherever in the unit
// each of them fails; the default is --retries 15.  Three attempts that fail
// at the same step with the same bytes arriving are the camera's fault, and
// end the unit; noise differs from one attempt to the next.  A good reply
// whose acknowledgement never comes lets the exchange go on.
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
    run.args = {"--retries", "2", "4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    // Two attempts again after the first, each bringing nothing, then the
    // unit is given up; a seventh attempt would have come whole.
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.out.find("\nAttempt 3 of " + c.unit), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt 4 of " + c.unit), std::string::npos) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), 0u);
    EXPECT_TRUE(r.has_event("closing"));
}

INSTANTIATE_TEST_SUITE_P(Retries, FruitlessAttempts, ::testing::ValuesIn(fruitless_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A frame cut after `bytes` of its bytes: noise-like when `bytes` differs
// from one attempt to the next.
std::string cut(const std::string& answer, int occurrence, const std::string& frame, int bytes) {
    return answer + "#" + std::to_string(occurrence) + "/" + frame + ":cut=" + std::to_string(bytes);
}

// The default is --retries 15: a folder's listing whose first fifteen
// attempts come damaged, each another way, comes at its sixteenth, and
// with --retries 14 it does not.
struct ListingBudget {
    const char* name;
    std::vector<std::string> args;
    bool listed;
    friend void PrintTo(const ListingBudget& c, std::ostream* os) { *os << c.name; }
};

class ListingRetries : public ::testing::TestWithParam<ListingBudget> {};

TEST_P(ListingRetries, DefaultIsRetriesFifteen) {
    const ListingBudget& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=200 timestamp=2003-04-05T06:07:08\n";
    // The folder's first fifteen listings cut, each at another place.
    for (int k = 2; k <= 16; ++k) run.faults.push_back(cut("dirdl", k, "0", 30 + 7 * k));
    run.args = c.args;
    run.args.push_back("4");
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("\nAttempt 15 of " + folder), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt 16 of " + folder) != std::string::npos, c.listed) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt 17 of " + folder), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, c.listed ? 0 : 1) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), c.listed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Retries, ListingRetries,
                         ::testing::Values(ListingBudget{"Default", {}, true},
                                           ListingBudget{"RetriesFifteen", {"--retries", "15"}, true},
                                           ListingBudget{"RetriesFourteen", {"--retries", "14"}, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A picture's attempts: those that fail before its data (at the open or the
// size) bring nothing new and count like the others; N of --retries counts
// the attempts after the first (0: one attempt); three that fail alike at
// one step end the picture, whatever --retries says.
struct PictureBudget {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> faults;
    int last_attempt;  // of the picture: as many opens as the camera saw
    bool saved;
    friend void PrintTo(const PictureBudget& c, std::ostream* os) { *os << c.name; }
};

// The picture's open is nameforfile#K at attempt K, its size exchange
// prepfdl#K at the K-th attempt that got past the open.  Each open reply
// cut at another place, as noise would.
std::vector<std::string> opens_cut(int from, int to) {
    std::vector<std::string> faults;
    for (int k = from; k <= to; ++k) faults.push_back(cut("nameforfile", k, "0", 30 + 7 * k));
    return faults;
}

std::vector<std::string> with(std::vector<std::string> faults, const std::vector<std::string>& more) {
    faults.insert(faults.end(), more.begin(), more.end());
    return faults;
}

const PictureBudget picture_budgets[] = {
    // The first size reply cut, then eight opens: the tenth attempt comes.
    {"FailingBeforeTheData", {}, with(opens_cut(2, 9), {cut("prepfdl", 1, "0", 40)}), 10, true},
    {"FailingBeforeTheDataWithRetriesEight",
     {"--retries", "8"},
     with(opens_cut(2, 9), {cut("prepfdl", 1, "0", 40)}),
     9,
     false},
    {"RetriesZeroIsOneAttempt", {"--retries", "0"}, {cut("chunk", 1, "0", 77)}, 1, false},
    {"RetriesOneIsTwo", {"--retries", "1"}, {cut("chunk", 1, "0", 77), cut("chunk", 2, "0", 99)}, 2, false},
    // Never past the open: sixteen attempts in a row that bring nothing.
    {"NeverPastTheOpen", {}, opens_cut(1, 17), 16, false},
    // One fruitless data attempt, then fifteen opens cut: the sixteenth
    // attempt in a row that brought nothing ends the picture.
    {"SixteenInARow", {}, with(opens_cut(2, 16), {"chunk#1/0:crc"}), 16, false},
    // Every chunk damaged the same way, and the opens of attempts 2 and 4
    // cut: the third attempt at the data that failed alike is the fifth.
    {"SameDamageAtTheDataEveryTime",
     {},
     with({"chunk#*/0:crc"}, {cut("nameforfile", 2, "0", 44), cut("nameforfile", 4, "0", 51)}),
     5,
     false},
    // The size reply cut after 20 bytes every time: given up after three.
    {"SizeReplyCutAlikeEveryTime", {}, {"prepfdl#*/0:cut=20"}, 3, false},
    // Cut at another place each time, as noise would: the fourth comes.
    {"SizeReplyCutAtRandom",
     {},
     {cut("prepfdl", 1, "0", 20), cut("prepfdl", 2, "0", 45), cut("prepfdl", 3, "0", 130)},
     4,
     true},
};

class PictureRetries : public ::testing::TestWithParam<PictureBudget> {};

TEST_P(PictureRetries, EndAsTheRuleSays) {
    const PictureBudget& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=200 timestamp=2003-04-05T06:07:08\n";
    run.faults = c.faults;
    run.args = c.args;
    run.args.push_back("4");
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    auto attempt = [&](int k) { return "\nAttempt " + std::to_string(k) + " of " + picture; };
    if (c.last_attempt > 1) {
        EXPECT_NE(r.out.find(attempt(c.last_attempt)), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out.find(attempt(c.last_attempt + 1)), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, c.saved ? 0 : 1) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), c.saved ? 1u : 0u);
    EXPECT_EQ(r.events_starting("request nameforfile").size(), static_cast<size_t>(c.last_attempt));
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.has_event("closing"));
}

INSTANTIATE_TEST_SUITE_P(Retries, PictureRetries, ::testing::ValuesIn(picture_budgets),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The folder's listings dirdl#`from` to dirdl#`to`, each silent after its
// data frame `last_frame` (of 0 to 2, and the closing one).
std::vector<std::string> silent_after(int from, int to, int last_frame) {
    std::vector<std::string> faults;
    for (int k = from; k <= to; ++k) {
        std::string answer = "dirdl#" + std::to_string(k) + "/";
        for (int frame = last_frame + 1; frame <= 2; ++frame)
            faults.push_back(answer + std::to_string(frame) + ":drop");
        faults.push_back(answer + "last:drop");
    }
    return faults;
}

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
    // Cut after its first frame every time, the same bytes arriving: the
    // camera's fault, given up after the third attempt.
    {"CutAfterItsFirstFrameEveryTime", silent_after(2, 17, 0), "15", false, 3},
    // Cut at another place each time, as noise would: the fourth comes.
    {"CutAtRandom", with(with(silent_after(2, 2, 0), {cut("dirdl", 3, "0", 7)}), silent_after(4, 4, 1)), "15",
     true, 4},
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
    // The root is opened once, the folder once an attempt.
    EXPECT_EQ(r.events_starting("request namefordir").size(), static_cast<size_t>(1 + c.last_attempt));
    // The root listing came whole or served at its first attempt.
    const std::string root_again = "\nAttempt 2 of REMOVABLE_1:\\DC97";
    for (size_t at = r.out.find(root_again); at != std::string::npos; at = r.out.find(root_again, at + 1))
        EXPECT_EQ(r.out.compare(at + root_again.size(), 1, "\\"), 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.has_event("closing"));
}

INSTANTIATE_TEST_SUITE_P(Retries, ListingAttempts, ::testing::ValuesIn(listing_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A good reply whose acknowledgement never comes, every time: the camera
// answered, and the exchange goes on after the acknowledgement's time-out,
// as at the end of any reply pair.  Nothing is asked again.
class LostAcknowledgement : public ::testing::TestWithParam<const char*> {};

TEST_P(LostAcknowledgement, LetsTheExchangeGoOn) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=200 timestamp=2003-04-05T06:07:08\n";
    run.faults = {std::string(GetParam()) + "#*/last:drop"};
    run.args = {"4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files.count("aut_20030405-060708.jpg"), 1u) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt "), std::string::npos) << r.err;
    EXPECT_EQ(r.events_starting("request namefordir").size(), 2u);
    EXPECT_EQ(r.events_starting("request nameforfile").size(), 1u);
    EXPECT_TRUE(r.has_event("closing"));
}

// A folder's prepare, whose reply is not read; a picture's open, whose
// handle is used; its size.
INSTANTIATE_TEST_SUITE_P(Retries, LostAcknowledgement,
                         ::testing::Values("prepdirdl", "nameforfile", "prepfdl"),
                         [](const auto& param_info) { return std::string(param_info.param); });

}  // namespace
