// SPDX-License-Identifier: MIT
// The exit status end to end: 0 when every picture the walk downloads is in
// the folder whole, 1 when one is not.  (A folder that takes no file:
// disk_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace {

const char two_pictures[] =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=200000 timestamp=2003-04-05T06:07:08\n"
    "file AUT_0002.JPG size=500 timestamp=2003-04-05T06:07:09\n";
const std::string first = R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG)";
const std::string second_name = "aut_20030405-060709.jpg";

struct StatusCase {
    const char* name;
    std::vector<std::string> faults;
    const char* wrapper;  // shell script that starts mirvale ("$@"), or nullptr
    std::vector<std::string> args;
    int exit_status;
    std::string summary_names;  // a text of the summary
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, TellsWhetherEveryPictureArrived) {
    const StatusCase& c = GetParam();
    e2e::Run run;
    run.disk_text = two_pictures;
    run.faults = c.faults;
    if (c.wrapper != nullptr) {
        run.program = "/bin/sh";
        run.args = {"-c", c.wrapper, "sh", e2e::mirvale()};
    }
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.has_event("closing"));
    // The small picture lands whatever became of the large one.
    EXPECT_EQ(r.files.count(second_name), 1u);
    EXPECT_NE(r.err.find(c.summary_names), std::string::npos) << r.err;
}

const StatusCase status_cases[] = {
    {"CleanRun", {}, nullptr, {}, 0, "2 pictures downloaded"},
    // With no attempt after the first: what came of the picture before the
    // time-out is kept as .damaged.jpg, and named so.
    {"PictureLostToATimeOut",
     {"chunk#1/last:drop"},
     nullptr,
     {"--retries", "0"},
     1,
     "mirvale: damaged, kept as aut_20030405-060708.damaged.jpg, run again with --skip-existing to fetch "
     "only what is missing: " +
         first},
    {"PictureLostToAFullDisk",
     {},
     "exec prlimit --fsize=100000 -- \"$@\"\n",
     {},
     1,
     "mirvale: not downloaded, run again with --skip-existing to fetch only what is missing: " + first +
         " (disk)"},
    // No answer to the size request: not a file of size 0, but one not fetched.
    {"SizeRequestUnanswered",
     {"prepfdl#1/0:drop", "prepfdl#1/last:drop"},
     nullptr,
     {"--retries", "0"},
     1,
     "mirvale: not downloaded, run again with --skip-existing to fetch only what is missing: " + first +
         " (time-out)"},
    // A frame the line garbled, and no attempt after the first: not whole.
    {"PictureWithABadFrame",
     {"chunk#2/3:crc"},
     nullptr,
     {"--retries", "0"},
     1,
     "mirvale: damaged, kept as aut_20030405-060708.damaged.jpg, run again with --skip-existing to fetch "
     "only what is missing: " +
         first},
    // The same with the attempts a noisy line is given: repaired.
    {"PictureRepairedAfterABadFrame", {"chunk#2/3:crc"}, nullptr, {}, 0, "2 pictures downloaded (195.8 KB)"},
    {"CleanRunWithSkipExisting",
     {},
     nullptr,
     {"--skip-existing"},
     0,
     "2 pictures downloaded (195.8 KB), 0 already here"},
};

INSTANTIATE_TEST_SUITE_P(ExitStatus, ExitStatus, ::testing::ValuesIn(status_cases),
                         [](const ::testing::TestParamInfo<StatusCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
