// SPDX-License-Identifier: MIT
// --pick, --since, --until and --thumbnails end to end: each choice opens on
// the camera only what it must and leaves only what it names in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"
#include "tests/e2e/shared_folder.h"

namespace {

using e2e::expect::count_of;
using e2e::expect::expect_clean;
using Files = std::map<std::string, std::string>;

// The sample disk's pictures in the order the walk meets them: picture 1
// to 4 of --list.
struct SamplePicture {
    const char* camera_path;
    int chunks;
    const char* local_name;
    const char* sample;
};
const SamplePicture samples[] = {
    {R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG)", 2, "aut_20030614-102133.jpg", "aut_0001.jpg"},
    {R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0002.JPG)", 3, "aut_20030614-102502.jpg", "aut_0002.jpg"},
    {R"(REMOVABLE_1:\DC97\CTG_0002\AUT_0005.JPG)", 2, "aut_20030701-184410.jpg", "aut_0005.jpg"},
    {R"(REMOVABLE_1:\DC97\CTG_0002\AUT_0005.THM)", 1, "thm_20030701-184411.jpg", "aut_0005_thumb.jpg"},
};

Files pictures(const std::set<int>& numbers) {
    Files files;
    for (int n : numbers) files[samples[n - 1].local_name] = e2e::sample(samples[n - 1].sample);
    return files;
}

// The camera paths of the files opened, in the order of the requests.
std::vector<std::string> opened(const e2e::Result& r) {
    std::vector<std::string> paths;
    for (const std::string& event : r.events_starting("request nameforfile")) {
        size_t at = event.find("path=");
        size_t end = event.find(' ', at);
        paths.push_back(event.substr(at + 5, end - at - 5));
    }
    return paths;
}

struct Choice {
    const char* name;
    std::vector<std::string> args;
    std::set<int> opened;  // the pictures the camera sees opened
    std::set<int> landed;  // the pictures saved by this run
    int left_out;
    std::set<int> known;  // with --new-only: in the record; --skip-existing: here
};

void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class Choosing : public ::testing::TestWithParam<Choice> {};

TEST_P(Choosing, OpensOnlyWhatItMustAndSavesWhatItNames) {
    const Choice& c = GetParam();
    e2e::SharedFolder state;
    bool new_only = std::find(c.args.begin(), c.args.end(), "--new-only") != c.args.end();
    bool skip_existing = std::find(c.args.begin(), c.args.end(), "--skip-existing") != c.args.end();
    if (new_only) {
        // An earlier run of a camera that held only these pictures.
        std::string dir = e2e::samples_disk().substr(0, e2e::samples_disk().rfind('/') + 1);
        e2e::Run earlier;
        earlier.disk_text = "folder CTG_0001\n";
        for (int n : c.known)
            earlier.disk_text += std::string("file AUT_000") + char('0' + n) + ".JPG content=" + dir +
                                 samples[n - 1].sample + "\n";
        earlier.environment = {{"XDG_STATE_HOME", state.path}};
        earlier.args = {"4"};
        e2e::Result r = e2e::execute(earlier);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ASSERT_EQ(r.files, pictures(c.known));
    }
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.environment = {{"XDG_STATE_HOME", state.path}};
    if (skip_existing) run.files_before = pictures(c.known);
    run.args = c.args;
    run.args.push_back("4");
    e2e::Result r = e2e::execute(run);
    expect_clean(r);

    std::vector<std::string> expected_opened;
    size_t chunks = 0;
    for (int n : c.opened) {
        expected_opened.push_back(samples[n - 1].camera_path);
        // One left out after its first chunk, or known, costs that chunk.
        chunks += c.landed.count(n) ? samples[n - 1].chunks : 1;
    }
    EXPECT_EQ(opened(r), expected_opened);
    EXPECT_EQ(r.events_starting("request chunk").size(), chunks);
    Files expected = pictures(c.landed);
    if (skip_existing) expected.merge(pictures(c.known));
    EXPECT_EQ(r.files, expected);
    std::string summary = "mirvale: " + std::to_string(c.left_out) +
                          (c.left_out == 1 ? " picture" : " pictures") + " left out by the choice\n";
    EXPECT_EQ(count_of(r.err, summary), 1) << r.err;
    // Left out is neither failed nor skipped.
    EXPECT_NE(r.err.find(", 0 skipped (size 0), 0 failed\n"), std::string::npos) << r.err;
    if (new_only) {
        EXPECT_NE(r.err.find(std::to_string(c.known.size()) + " imported before, "), std::string::npos)
            << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choice, Choosing,
    ::testing::Values(
        Choice{"Numbers", {"--pick", "1,3"}, {1, 3}, {1, 3}, 2, {}},
        Choice{"Range", {"--pick", "2-4"}, {2, 3, 4}, {2, 3, 4}, 1, {}},
        Choice{"RangeBeyondTheCard", {"--pick=3-9"}, {3, 4}, {3, 4}, 2, {}},
        Choice{"Pattern", {"--pick", "AUT_000[12]*"}, {1, 2}, {1, 2}, 2, {}},
        Choice{"PatternAndNumber", {"--pick", "*.THM,1"}, {1, 4}, {1, 4}, 2, {}},
        Choice{"SinceADate", {"--since", "2003-06-15"}, {1, 2, 3, 4}, {3, 4}, 2, {}},
        Choice{"UntilADateTakesItsWholeDay", {"--until", "2003-06-14"}, {1, 2, 3, 4}, {1, 2}, 2, {}},
        Choice{"BetweenTwoTimesToTheSecond",
               {"--since", "2003-06-14T10:21:34", "--until", "2003-07-01T18:44:10Z"},
               {1, 2, 3, 4},
               {2, 3},
               2,
               {}},
        Choice{"AnOffsetIsTakenToUtc", {"--since", "2003-07-01T20:44:11+02:00"}, {1, 2, 3, 4}, {4}, 3, {}},
        Choice{"Thumbnails", {"--thumbnails"}, {1, 2, 3, 4}, {4}, 3, {}},
        Choice{"ThumbnailsOfPicked", {"--thumbnails", "--pick", "2-4"}, {2, 3, 4}, {4}, 3, {}},
        Choice{"PickedAndNewOnly", {"--new-only", "--pick", "1-2"}, {1, 2}, {2}, 2, {1}},
        Choice{"UntilAndNewOnly", {"--new-only", "--until", "2003-06-14"}, {1, 2, 3, 4}, {2}, 2, {1}},
        Choice{"PickedAndSkipExisting", {"--skip-existing", "--pick", "1,2"}, {1, 2}, {2}, 2, {1}}),
    [](const ::testing::TestParamInfo<Choice>& param_info) { return param_info.param.name; });

// What is wrong in a choice whatever the camera holds is a usage error
// before the camera is woken.
TEST(Choice, ChoiceThatNamesNothingIsRefusedBeforeTheCameraIsWoken) {
    const std::vector<std::vector<std::string>> refused = {
        {"--pick", "0"},
        {"--pick", "3-1"},
        {"--pick", "1,,2"},
        {"--pick", "2-"},
        {"--since", "2003-02-29"},
        {"--until", "2003-06-14T24:00"},
        {"--since", "2003-06-15", "--until", "2003-06-14"},
        {"--list", "--thumbnails"},
    };
    for (const std::vector<std::string>& args : refused) {
        e2e::Run run;
        run.disk_file = e2e::samples_disk();
        run.args = args;
        run.args.push_back("4");
        e2e::Result r = e2e::execute(run);
        std::string shown = args[0] + " " + args[1];
        EXPECT_EQ(r.exit_status, 2) << shown << ": " << r.err;
        EXPECT_TRUE(r.has_event("nothing received")) << shown;
        EXPECT_EQ(count_of(r.err, "\n"), 1) << shown << ": " << r.err;
        EXPECT_TRUE(r.files.empty()) << shown;
    }
}

// What only the listing can tell names nothing: a line of the summary and
// of the report each; the rest is fetched and the status is 0.
TEST(Choice, ChoiceThatOnlyTheListingShowsToNameNothingIsOneSummaryLine) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.args = {"--pick", "2,7,X*", "--report", "run.json", "4"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(opened(r), std::vector<std::string>{samples[1].camera_path});
    std::string report = r.files["run.json"];
    r.files.erase("run.json");
    EXPECT_EQ(r.files, pictures({2}));
    EXPECT_EQ(count_of(r.err, "mirvale: --pick 7 names no picture: the camera has 4 pictures\n"), 1) << r.err;
    EXPECT_EQ(count_of(r.err, "mirvale: --pick X* names no picture: no file name on the camera matches it\n"),
              1)
        << r.err;
    EXPECT_EQ(count_of(report, R"({"event":"names_nothing","pick":"7",)"), 1) << report;
    EXPECT_EQ(count_of(report, R"({"event":"names_nothing","pick":"X*",)"), 1) << report;
    EXPECT_EQ(
        count_of(
            report,
            R"({"event":"left_out","camera_path":"REMOVABLE_1:\\DC97\\CTG_0002\\AUT_0005.THM","number":4,)"),
        1)
        << report;
    EXPECT_NE(report.find(R"("failed":0,"left_out":3,"status":0})"), std::string::npos) << report;
}

// --list with --pick lists the pictures named, in the lines of --list, and
// the report gives each its number.
TEST(Choice, ListOfPickedPicturesKeepsTheirNumbers) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.args = {"--list", "--pick", "2,4", "--report", "list.json", "4"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(r.out,
              "26023\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0002.JPG\n"
              "1324\tREMOVABLE_1:\\DC97\\CTG_0002\\AUT_0005.THM\n");
    EXPECT_EQ(opened(r), (std::vector<std::string>{samples[1].camera_path, samples[3].camera_path}));
    std::string report = r.files["list.json"];
    EXPECT_EQ(
        count_of(
            report,
            R"({"event":"listed","number":2,"camera_path":"REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0002.JPG","size":26023})"),
        1)
        << report;
    EXPECT_EQ(count_of(report, R"({"event":"listed","number":4,)"), 1) << report;
    EXPECT_NE(report.find(R"("left_out":2,"listed":2,"status":0})"), std::string::npos) << report;

    // On a terminal the number stands in front.
    run.args = {"--list", "--pick", "2,4", "4"};
    run.keep_folder = true;  // the transcript lies beside the working folder
    e2e::Result t = e2e::execute(through(run, e2e::stderr_terminal(), {"../list.txt", "+100"}));
    EXPECT_EQ(t.exit_status, 0) << t.err;
    std::string transcript = e2e::read_file(t.folder + "/../list.txt");
    EXPECT_NE(transcript.find("   2  26023\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0002.JPG\n"), std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("   4  1324\tREMOVABLE_1:\\DC97\\CTG_0002\\AUT_0005.THM\n"), std::string::npos)
        << transcript;
}

// After a folder whose listing never came, the numbers are not the card's:
// --pick takes no picture by number from there on, and says so.
TEST(Choice, NoPictureIsTakenByNumberAfterAFolderNotListed) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.faults = {"dirdl#2/0:crc"};  // CTG_0001's listing
    run.args = {"--retries", "0", "--pick", "1,3,*.THM", "4"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(opened(r), std::vector<std::string>{samples[3].camera_path});
    EXPECT_EQ(r.files, pictures({4}));
    EXPECT_EQ(count_of(r.err, "mirvale: --pick 3 names no picture: a folder before it was not listed"), 1)
        << r.err;
    EXPECT_EQ(count_of(r.err, "mirvale: --pick 1 names no picture: a folder before it was not listed"), 1)
        << r.err;
}

}  // namespace
