// SPDX-License-Identifier: MIT
// The person's view on standard error: plain lines and the summary in a log,
// the redrawn status line on a terminal with the time left, nothing with
// MIRVALE_QUIET; standard output the same byte for byte in every case.
// (raw_bytes_test.cpp: a terminal on standard output.)
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace {

const std::string folder = "REMOVABLE_1:\\DC97\\CTG_0001\\";

// One picture that lands, one of size 0, one whose first chunk never ends:
// its closing frame never comes.
e2e::Run mixed_run() {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=3000 timestamp=2003-06-14T10:21:33\n"
        "file AUT_0002.JPG size=10 reported=0\n"
        "file AUT_0003.JPG size=20000 timestamp=2003-06-14T10:25:02\n";
    run.camera = {"--fault", "chunk#2/last:drop"};
    run.args = {"4"};
    return run;
}

using e2e::through;

bool has_control_characters(const std::string& text) {
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

class View : public ::testing::Test {
protected:
    static e2e::Result plain;  // standard error a pipe: the harness's default
    static void SetUpTestSuite() { plain = e2e::execute(mixed_run()); }
};
e2e::Result View::plain;

TEST_F(View, PlainLinesAndSummaryInALog) {
    ASSERT_EQ(1, plain.exit_status) << plain.err;  // AUT_0003.JPG is lost
    std::string expected_start =
        "mirvale: downloaded " + folder +
        "AUT_0001.JPG as aut_20030614-102133.jpg, 2.9 KB\n"
        "mirvale: skipped " +
        folder +
        "AUT_0002.JPG: size 0\n"
        "mirvale: failed " +
        folder +
        "AUT_0003.JPG: time-out (the camera stopped answering)"
        " - run again to fetch it\n"
        "mirvale: 1 picture downloaded (2.9 KB), 1 skipped (size 0), 1 failed (1 time-out)\n"
        "mirvale: not downloaded, run again to fetch it: " +
        folder + "AUT_0003.JPG (time-out)\n";
    EXPECT_EQ(expected_start, plain.err.substr(0, expected_start.size()));
    std::string last = plain.err.substr(std::min(expected_start.size(), plain.err.size()));
    EXPECT_TRUE(std::regex_match(last, std::regex("mirvale: line speed 115200 bps, [0-9]+\\.[0-9] s\n")))
        << last;
    EXPECT_FALSE(has_control_characters(plain.err));
    EXPECT_EQ(1u, plain.files.size()) << "the failed picture left nothing behind";
}

TEST_F(View, QuietLeavesStandardErrorEmptyAndTheTraceAlone) {
    e2e::Result quiet = e2e::execute(through(mixed_run(), "/usr/bin/env", {"MIRVALE_QUIET=1"}));
    EXPECT_EQ(1, quiet.exit_status);
    EXPECT_EQ("", quiet.err);
    EXPECT_EQ(plain.out, quiet.out) << "standard output differs with the view on";
    EXPECT_EQ(plain.received, quiet.received);
}

TEST_F(View, TerminalGetsARedrawnStatusLine) {
    e2e::Run run = mixed_run();
    std::string transcript_name = "stderr.txt";
    run.keep_folder = true;
    e2e::Result live = e2e::execute(through(run, e2e::stderr_terminal(), {"../stderr.txt", "100"}));
    std::string transcript = e2e::read_file(live.folder + "/../" + transcript_name);
    EXPECT_EQ(1, live.exit_status);
    EXPECT_EQ(plain.out, live.out) << "standard output differs with the view on a terminal";
    EXPECT_NE(std::string::npos, transcript.find("\rtrying 115200 bps\033[K")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("walking " + folder.substr(0, folder.size() - 1)));
    EXPECT_NE(std::string::npos, transcript.find("AUT_0001.JPG -> aut_20030614-102133.jpg"));
    EXPECT_NE(std::string::npos, transcript.find("\r\033[Kmirvale: 1 picture downloaded (2.9 KB)"));
    // Every redrawn line fits the terminal's 100 columns.
    std::regex status("\r([^\r\n\033]*)\033\\[K");
    for (auto m = std::sregex_iterator(transcript.begin(), transcript.end(), status);
         m != std::sregex_iterator(); ++m)
        EXPECT_LT((*m)[1].length(), 100) << (*m)[1];
}

TEST(ViewTimeLeft, TheLiveLineShowsTheTimeLeftAtTheMeasuredRate) {
    // The eleventh frame of the first chunk comes a second late: the line
    // drawn when it arrives has 3176 of 20000 bytes in about a second, some
    // 5 seconds left at that rate (more when the machine is slow).
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.faults = {"chunk#1/10:delay=1000"};
    run.args = {"4"};
    run.keep_folder = true;
    e2e::Result live = e2e::execute(through(run, e2e::stderr_terminal(), {"../left.txt", "100"}));
    std::string transcript = e2e::read_file(live.folder + "/../left.txt");
    EXPECT_EQ(0, live.exit_status);
    EXPECT_NE(std::string::npos, transcript.find("0 B of 19.5 KB   0%  -:-- left  0 B/s"))
        << "no rate yet, no time left";
    std::regex left("([0-9]+):([0-9]{2}) left");
    std::vector<int> seconds;
    for (auto m = std::sregex_iterator(transcript.begin(), transcript.end(), left);
         m != std::sregex_iterator(); ++m)
        seconds.push_back(std::stoi((*m)[1]) * 60 + std::stoi((*m)[2]));
    bool after_the_pause = false;
    for (int s : seconds) after_the_pause = after_the_pause || (s >= 4 && s <= 12);
    EXPECT_TRUE(after_the_pause) << transcript;
}

TEST(ViewErrors, NoGreetingSaysWhatToCheck) {
    e2e::Run run;
    run.camera = {"--greetings", "0"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(255, r.exit_status);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("mirvale: no greeting from the camera on serial1 \\(/dev/pts/[0-9]+\\)"
                          " - check the cable, that the camera is switched on, and the port"
                          " mapping MIRVALE_SERIAL1\n")))
        << r.err;
}

TEST(ViewErrors, NoAnswerAtAnySpeedIsSaidOnce) {
    e2e::Run run;
    run.camera = {"--ping-byte9", "00"};
    run.args = {"1"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(0, r.exit_status);
    std::string line =
        "mirvale: the camera answered at no speed; going on at 9600 bps - check the cable"
        " (RTS/CTS wired) and the camera\n";
    EXPECT_EQ(line, r.err.substr(0, line.size()));
    EXPECT_EQ(r.err.find(line), r.err.rfind(line));
    EXPECT_NE(std::string::npos, r.err.find("mirvale: line speed 9600 bps"));
}

}  // namespace
