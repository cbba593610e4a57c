// SPDX-License-Identifier: MIT
// --list end to end: the camera's pictures and their sizes on standard
// output, with each picture opened, prepared and released as a file of size
// 0 is, and nothing downloaded.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::expect_clean;

// The last line of a text that ends with a newline, without it.
std::string last_line(const std::string& text) {
    if (text.empty() || text.back() != '\n') return "";
    size_t start = text.rfind('\n', text.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, text.size() - 1 - start);
}

TEST(List, SampleDiskGivesEveryPictureWithItsSizeAndDownloadsNothing) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.args = {"--list"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    // Only what the walk would download: no DSC_ file, no deleted entry, no
    // file outside a CTG_ folder.  No trace.
    EXPECT_EQ(r.out,
              "13897\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG\n"
              "26023\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0002.JPG\n"
              "9620\tREMOVABLE_1:\\DC97\\CTG_0002\\AUT_0005.JPG\n"
              "1324\tREMOVABLE_1:\\DC97\\CTG_0002\\AUT_0005.THM\n");
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.events_starting("request chunk").empty());
    EXPECT_EQ(r.events_starting("request prepfdl").size(), 4u);
    EXPECT_EQ(r.events_starting("request forgetf").size(), 4u);
    EXPECT_TRUE(r.has_event("closing"));
    EXPECT_EQ(last_line(r.err), "mirvale: 4 pictures on the camera, 50864 bytes (49.7 KB)") << r.err;
}

// Byte for byte, the line of a listing run is that of a run over the same
// camera whose files all report size 0.
TEST(List, OnTheLineEachPictureIsAFileOfSizeZero) {
    const std::string files[] = {"file AUT_0001.JPG size=20000", "file AUT_0002.JPG size=9308",
                                 "file DSC_0003.JPG size=100", "file AUT_0004.JPG size=0"};
    std::string listed_disk = "folder CTG_0001\n", empty_disk = "folder CTG_0001\n";
    for (const std::string& f : files) {
        listed_disk += f + "\n";
        empty_disk += f + " reported=0\n";
    }
    listed_disk += "folder CTG_0002\nfile AUT_0005.JPG size=1\n";
    empty_disk += "folder CTG_0002\nfile AUT_0005.JPG size=1 reported=0\n";

    e2e::Run listing;
    listing.disk_text = listed_disk;
    listing.args = {"--list", "3"};
    e2e::Result l = e2e::execute(listing);
    e2e::Run plain;
    plain.disk_text = empty_disk;
    plain.args = {"3"};
    e2e::Result p = e2e::execute(plain);

    expect_clean(l);
    expect_clean(p);
    EXPECT_EQ(l.received, p.received);
    EXPECT_EQ(l.out,
              "20000\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG\n"
              "9308\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0002.JPG\n"
              "1\tREMOVABLE_1:\\DC97\\CTG_0002\\AUT_0005.JPG\n");
    EXPECT_TRUE(l.files.empty());
    EXPECT_EQ(last_line(l.err), "mirvale: 3 pictures on the camera, 29309 bytes (28.6 KB)") << l.err;
}

// On a terminal that the live view shares, each listed file starts a line
// of its own: the status line is cleared first, never written over.
TEST(List, OnATerminalSharedWithTheViewEachFileStartsALine) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.args = {"--list"};
    run.keep_folder = true;  // the transcript lies beside the working folder
    e2e::Result r = e2e::execute(through(run, e2e::stderr_terminal(), {"../list.txt", "+100"}));
    EXPECT_EQ(r.exit_status, 0);
    std::string transcript = e2e::read_file(r.folder + "/../list.txt");
    ASSERT_NE(transcript.find("\rwalking REMOVABLE_1:\\DC97\\CTG_0001\033[K"), std::string::npos)
        << transcript;
    for (const char* listed : {"13897\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG\n",
                               "9620\tREMOVABLE_1:\\DC97\\CTG_0002\\AUT_0005.JPG\n"}) {
        size_t at = transcript.find(listed);
        ASSERT_NE(at, std::string::npos) << listed << " in " << transcript;
        std::string before = transcript.substr(0, at);
        bool line_start = (!before.empty() && before.back() == '\n') ||
                          (before.size() >= 4 && before.compare(before.size() - 4, 4, "\r\033[K") == 0);
        EXPECT_TRUE(line_start) << "written over the status line: " << before.substr(before.rfind('\r'));
    }
}

// Camera-supplied names may hold any byte: the list shows the ones a
// terminal could take as commands as \xHH.
TEST(List, ControlBytesInNamesAreShownEscaped) {
    e2e::Run run;
    run.disk_text = "folder \"CTG_\\x1b]0;\\x07\"\nfile \"AUT\\x1b[2J\\x0d\\x07\\x7f\\xff\" size=10\n";
    run.args = {"--list"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(r.out, "10\tREMOVABLE_1:\\DC97\\CTG_\\x1b]0;\\x07\\AUT\\x1b[2J\\x0d\\x07\\x7f\\xff\n");
}

// Listing writes no file, so a folder that takes none is no obstacle.
TEST(List, WorksInAFolderThatTakesNoFile) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.program = "/bin/sh";
    run.args = {
        "-c",
        "chmod 555 . || exit 99\n"
        "if [ \"$(id -u)\" = 0 ]; then exec setpriv --bounding-set=-dac_override -- \"$0\" --list; fi\n"
        "exec \"$0\" --list\n",
        e2e::mirvale()};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
}

// A listing writes nothing, so it removes nothing either: a temporary file
// that a dead run left stays for the next download to clear away.
TEST(List, LeavesTemporaryFilesOfEarlierRunsAlone) {
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    std::string stale = ".mirvale-" + std::to_string(dead) + "-0.part";
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=3000\n";
    run.args = {"--list"};
    run.files_before[stale] = "stale";
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(r.files, run.files_before);
    EXPECT_EQ(std::string::npos, r.err.find("temporary")) << r.err;
}

}  // namespace
