// SPDX-License-Identifier: MIT
// The person's view on standard error: plain lines and the summary in a log,
// the redrawn status line on a terminal with the time left, nothing with
// MIRVALE_QUIET; standard output the same byte for byte in every case.
// (raw_bytes_test.cpp: a terminal on standard output.)
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace {

const std::string folder = "REMOVABLE_1:\\DC97\\CTG_0001\\";

// One picture that lands, one of size 0, one whose first chunk never ends:
// its closing frame never comes, and no attempt follows the first.
e2e::Run mixed_run() {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=3000 timestamp=2003-06-14T10:21:33\n"
        "file AUT_0002.JPG size=10 reported=0\n"
        "file AUT_0003.JPG size=20000 timestamp=2003-06-14T10:25:02\n";
    run.camera = {"--fault", "chunk#2/last:drop"};
    run.args = {"--retries", "0", "4"};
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
    ASSERT_EQ(1, plain.exit_status) << plain.err;  // AUT_0003.JPG is not whole
    std::string expected_start =
        "mirvale: downloaded " + folder +
        "AUT_0001.JPG as aut_20030614-102133.jpg, 2.9 KB\n"
        "mirvale: skipped " +
        folder +
        "AUT_0002.JPG: size 0\n"
        "mirvale: damaged " +
        folder +
        "AUT_0003.JPG: 9308 of 20000 bytes came whole; kept as aut_20030614-102502.damaged.jpg"
        " - run again with --skip-existing to fetch only what is missing\n"
        "mirvale: 1 picture downloaded (2.9 KB), 1 damaged, 1 skipped (size 0), 0 failed\n"
        "mirvale: damaged, kept as aut_20030614-102502.damaged.jpg, run again with --skip-existing to fetch "
        "only what is missing: " +
        folder + "AUT_0003.JPG\n";
    EXPECT_EQ(expected_start, plain.err.substr(0, expected_start.size()));
    std::string last = plain.err.substr(std::min(expected_start.size(), plain.err.size()));
    EXPECT_TRUE(std::regex_match(last, std::regex("mirvale: line speed 115200 bps, [0-9]+\\.[0-9] s\n")))
        << last;
    EXPECT_FALSE(has_control_characters(plain.err));
    EXPECT_EQ(2u, plain.files.size()) << "the damaged picture is kept under its own name only";
    EXPECT_EQ(1u, plain.files.count("aut_20030614-102502.damaged.jpg"));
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

// What a terminal of 100 columns shows on standard error during a run of
// one picture of 20000 bytes with `fault`, which ends well; the transcript
// is written to `transcript_name` beside the working folder.
std::string live_transcript(const std::string& fault, const std::string& transcript_name) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.faults = {fault};
    run.args = {"4"};
    run.keep_folder = true;
    e2e::Result live = e2e::execute(through(run, e2e::stderr_terminal(), {"../" + transcript_name, "100"}));
    EXPECT_EQ(0, live.exit_status) << fault;
    return e2e::read_file(live.folder + "/../" + transcript_name);
}

TEST(ViewTimeLeft, TheLiveLineShowsTheTimeLeftAtTheMeasuredRate) {
    // The eleventh frame of the first chunk comes a second late: the line
    // drawn when it arrives has 3176 of 20000 bytes in about a second, some
    // 5 seconds left at that rate (more when the machine is slow).
    std::string transcript = live_transcript("chunk#1/10:delay=1000", "left.txt");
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

TEST(ViewWaiting, TheLiveLineNamesALongWaitForTheCameraAndHowLongItHasLasted) {
    // The answer to the first chunk request begins 4.5 s late, within the
    // time-out: the live line counts the wait, and drops it once the answer
    // comes.
    std::string transcript = live_transcript("chunk#1/0:delay=4500", "waiting.txt");
    std::size_t two =
        transcript.find("\rwaiting for the camera, 2 s: walking REMOVABLE_1:\\DC97\\CTG_0001\033[K");
    std::size_t three = transcript.find("\rwaiting for the camera, 3 s: walking ", two);
    std::size_t downloading = transcript.find("AUT_0001.JPG -> aut_", three);
    ASSERT_NE(std::string::npos, two) << transcript;
    EXPECT_NE(std::string::npos, three) << transcript;
    EXPECT_NE(std::string::npos, downloading) << transcript;
    EXPECT_EQ(std::string::npos, transcript.find("waiting for the camera", downloading)) << transcript;
}

// --- the live line in the terminal's width ---------------------------------

// The columns a text takes: one for each UTF-8 character.
int columns_of(const std::string& text) {
    int columns = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
}

// The redrawn lines of a transcript, in order.
std::vector<std::string> redrawn_lines(const std::string& transcript) {
    std::vector<std::string> lines;
    std::regex status("\r([^\r\n\033]*)\033\\[K");
    for (auto m = std::sregex_iterator(transcript.begin(), transcript.end(), status);
         m != std::sregex_iterator(); ++m)
        if (m->length(1) > 0) lines.push_back((*m)[1]);
    return lines;
}

const std::string whole_names = "AUT_0001.JPG -> aut_20010909-014640.jpg";
const std::string kept_line =
    "mirvale: downloaded " + folder + "AUT_0001.JPG as aut_20010909-014640.jpg, 19.5 KB\n";

// One picture whose first chunk pauses a second after ten frames: lines
// with a rate and a time left are drawn meanwhile.
e2e::Result live_run(const std::string& width, const std::string& transcript) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.faults = {"chunk#1/10:delay=1000"};
    run.args = {"4"};
    run.keep_folder = true;
    return e2e::execute(through(run, e2e::stderr_terminal(), {"../" + transcript, width}));
}

// What every download line keeps, and the order in which its parts go: the
// bar before the rate, the rate before the names; a name whole or not at
// all, the local name before the camera file's.
void expect_parts_in_order(const std::string& line) {
    static const std::regex percent_and_left("[0-9]+%  (-:--|[0-9]+:[0-9]{2}) left");
    EXPECT_TRUE(std::regex_search(line, percent_and_left)) << line;
    bool bar = line.find(" [") != std::string::npos;
    bool rate = line.find("/s") != std::string::npos;
    bool names = line.find(whole_names) != std::string::npos;
    EXPECT_TRUE(!bar || rate) << "the bar stayed, the rate went: " << line;
    EXPECT_TRUE(!rate || names) << "the rate stayed, the names went: " << line;
    EXPECT_EQ(std::string::npos, line.find("\u2026")) << "a name cut short: " << line;
    bool local = line.find("aut_20010909-014640.jpg") != std::string::npos;
    bool camera = line.find("AUT_0001.JPG") != std::string::npos;
    EXPECT_TRUE(!local || camera) << "the local name stayed, the camera file's went: " << line;
}

struct Width {
    int columns;
    bool bar_seen;           // some line has the bar
    const char* names;       // what every download line begins with, before its byte counts
    const char* connecting;  // the line while the camera greets: names whole or left out
    friend void PrintTo(const Width& w, std::ostream* os) { *os << w.columns; }
};

class LiveLineWidth : public ::testing::TestWithParam<Width> {};

TEST_P(LiveLineWidth, FitsTheTerminalAndGivesUpPartsInOrder) {
    const Width& w = GetParam();
    std::string name = "width" + std::to_string(w.columns) + ".txt";
    e2e::Result live = live_run(std::to_string(w.columns), name);
    std::string transcript = e2e::read_file(live.folder + "/../" + name);
    EXPECT_EQ(0, live.exit_status);
    int download_lines = 0;
    bool bar_seen = false;
    const std::regex begins(std::string(w.names) + "[0-9]");
    int connecting_lines = 0;
    for (const std::string& line : redrawn_lines(transcript)) {
        EXPECT_LT(columns_of(line), w.columns) << line;
        if (line.rfind("connecting", 0) == 0) {
            ++connecting_lines;
            EXPECT_TRUE(std::regex_match(line, std::regex(w.connecting))) << line;
        }
        if (line.find(" left") == std::string::npos) continue;
        ++download_lines;
        expect_parts_in_order(line);
        bar_seen = bar_seen || line.find(" [") != std::string::npos;
        EXPECT_TRUE(std::regex_search(line, begins, std::regex_constants::match_continuous)) << line;
    }
    EXPECT_GT(download_lines, 1) << transcript;
    EXPECT_GT(connecting_lines, 0) << transcript;
    EXPECT_EQ(w.bar_seen, bar_seen) << transcript;
    // The lines that stay are whole, however narrow the terminal.
    EXPECT_NE(std::string::npos, transcript.find("\r\033[K" + kept_line)) << transcript;
}

// At 60 columns the local name does not fit whole and is left out; the
// camera file's name stays whole.  At 40 only the byte counts are left, and
// the port's device is left out of the line while the camera greets.
const char connecting_whole[] = "connecting to the camera on serial1 \\(/dev/pts/[0-9]+\\)";
INSTANTIATE_TEST_SUITE_P(
    View, LiveLineWidth,
    ::testing::Values(Width{120, true, "AUT_0001\\.JPG -> aut_20010909-014640\\.jpg  ", connecting_whole},
                      Width{80, false, "AUT_0001\\.JPG -> aut_20010909-014640\\.jpg  ", connecting_whole},
                      Width{60, false, "AUT_0001\\.JPG  ", connecting_whole},
                      Width{40, false, "", "connecting to the camera on serial1"}),
    [](const auto& param_info) { return std::to_string(param_info.param.columns); });

TEST(LiveLineWidth, FollowsAWidthChangeDuringTheRun) {
    // 80 columns, then 60 from the first download line on.
    e2e::Result live = live_run("80:60", "resized.txt");
    std::string transcript = e2e::read_file(live.folder + "/../resized.txt");
    EXPECT_EQ(0, live.exit_status);
    std::vector<std::string> lines;
    for (const std::string& line : redrawn_lines(transcript))
        if (line.find(" left") != std::string::npos) lines.push_back(line);
    ASSERT_GT(lines.size(), 1u) << transcript;
    EXPECT_NE(std::string::npos, lines.front().find(whole_names))
        << "drawn before the change: " << lines.front();
    EXPECT_LT(columns_of(lines.front()), 80);
    EXPECT_LT(columns_of(lines.back()), 60) << lines.back();
    for (const std::string& line : lines) expect_parts_in_order(line);
}

// Whether `text` is a sequence of whole UTF-8 characters (the forms of up
// to four bytes, with their continuation bytes; overlong forms not judged).
bool valid_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

class LiveLineCharacters : public ::testing::TestWithParam<int> {};

// A folder pattern with a character of two bytes: every redrawn line is
// whole UTF-8 in the terminal's width, and a local name that is shown
// keeps its file name whole.  At 75 columns the first line has room for
// two columns of the folders "Ärger/2001": "Ä…", where a cut after one byte
// would split the "Ä".
TEST_P(LiveLineCharacters, AreWholeInEveryRedrawnLine) {
    int columns = GetParam();
    std::string name = "characters" + std::to_string(columns) + ".txt";
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.faults = {"chunk#1/10:delay=1000"};
    run.args = {"--subfolders", "\u00c4rger/%Y", "4"};
    run.keep_folder = true;
    e2e::Result live =
        e2e::execute(through(run, e2e::stderr_terminal(), {"../" + name, std::to_string(columns)}));
    std::string transcript = e2e::read_file(live.folder + "/../" + name);
    EXPECT_EQ(0, live.exit_status) << live.err;
    EXPECT_EQ(1u, live.files.count("\u00c4rger/2001/aut_20010909-014640.jpg"));
    int download_lines = 0;
    for (const std::string& line : redrawn_lines(transcript)) {
        EXPECT_TRUE(valid_utf8(line)) << line;
        EXPECT_LT(columns_of(line), columns) << line;
        if (line.find(" left") == std::string::npos) continue;
        ++download_lines;
        if (line.find(" -> ") != std::string::npos) {
            EXPECT_NE(std::string::npos, line.find("/aut_20010909-014640.jpg  ")) << line;
        }
    }
    EXPECT_GT(download_lines, 1) << transcript;
}

INSTANTIATE_TEST_SUITE_P(View, LiveLineCharacters, ::testing::Values(60, 75),
                         [](const auto& param_info) { return std::to_string(param_info.param); });

double bytes_of(const std::string& number, const std::string& unit) {
    double scale = unit == "MB" ? 1024.0 * 1024.0 : unit == "KB" ? 1024.0 : 1.0;
    return std::stod(number) * scale;
}

TEST(ViewTimeLeft, IsTheBytesStillToComeAtTheMeasuredRate) {
    // A paced line at 38400 bps: the download takes some 5 s at a steady
    // rate.  Every line's time left is what remains of the file at the rate
    // it shows, within the rounding of the figures (half a second for the
    // time, a tenth of a unit for sizes and rate).
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.camera = {"--pace"};
    run.args = {"2"};
    run.keep_folder = true;
    e2e::Result live = e2e::execute(through(run, e2e::stderr_terminal(), {"../paced.txt", "120"}));
    std::string transcript = e2e::read_file(live.folder + "/../paced.txt");
    EXPECT_EQ(0, live.exit_status);
    std::regex figures(
        "([0-9.]+) (B|KB|MB) of ([0-9.]+) (B|KB|MB) +[0-9]+%  ([0-9]+):([0-9]{2}) left  ([0-9.]+) "
        "(B|KB|MB)/s");
    int checked = 0;
    for (const std::string& line : redrawn_lines(transcript)) {
        std::smatch m;
        if (!std::regex_search(line, m, figures)) continue;
        double got = bytes_of(m[1], m[2]);
        double total = bytes_of(m[3], m[4]);
        double left = std::stoi(m[5]) * 60 + std::stoi(m[6]);
        double rate = bytes_of(m[7], m[8]);
        if (rate <= 0) continue;
        double tenth = m[8] == "B" ? 0.5 : bytes_of("0.05", m[8]);
        double expected = (total - got) / rate;
        double slack = 0.5 + (bytes_of("0.05", m[2]) + expected * tenth) / rate;
        EXPECT_NEAR(expected, left, slack) << line;
        ++checked;
    }
    EXPECT_GT(checked, 10) << transcript;
}

// --- repetitions, in words a user knows ----------------------------------

struct Repetition {
    // The frame hit, once.  A reply whose fields are not used is taken
    // damaged; one of the acknowledgement's type is no reply.
    const char* fault;
    const char* line;  // what standard error says about its repetition
};

// Each kind of unit tried again once, in one run: the line names what is
// repeated and, for a picture, how much of it has come.  The picture's
// release after its failed first attempt comes before the picture's own
// repetition, and must not read as the picture.
TEST(ViewRepetitions, SayWhatIsRepeatedAndHowFarItHasCome) {
    const std::vector<Repetition> repetitions = {
        {"unknown1/0:type=3", "asking the camera again for its first answer (attempt 2)"},
        {"getdisk/0:type=3", "asking the camera again which disks it has (attempt 2)"},
        {"usedisk/0:type=3", "asking the camera again to use its disk (attempt 2)"},
        {"dirdl#1/0:crc", "listing folder REMOVABLE_1:\\DC97 again (attempt 2)"},
        // forgetd#1 releases the root after its failed first listing.
        {"forgetd#2/0:type=3", "closing folder REMOVABLE_1:\\DC97 on the camera again (attempt 2)"},
        {"dirdl#3/0:crc", "listing folder REMOVABLE_1:\\DC97\\CTG_0001 again (attempt 2)"},
        {"forgetf#1/0:type=3",
         "closing picture REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG on the camera again (attempt 2)"},
        {"chunk#1/5:crc",
         "fetching picture REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG again (attempt 2): 19.2 KB of 19.5 KB "
         "came whole, 1 frame to go"},
        // The second chunk's request lost: asked again in the same attempt.
        {"chunk#2/request:unheard",
         "asking the camera again for part 2 of 3 of picture REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG: no "
         "answer came"},
    };
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    for (const Repetition& repetition : repetitions) run.faults.push_back(repetition.fault);
    run.args = {"4"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(0, r.exit_status) << r.err;
    for (const Repetition& repetition : repetitions)
        EXPECT_NE(std::string::npos, r.err.find(std::string("mirvale: ") + repetition.line + "\n"))
            << repetition.fault << "\n"
            << r.err;
    EXPECT_EQ(std::string::npos, r.err.find(": attempt ")) << "a repetition in other words:\n" << r.err;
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

// A picture given up: its line names the kind of failure, and the reason in
// parentheses only where it says more than that.
TEST(ViewErrors, AFailedPictureGivesItsReasonOnce) {
    struct Case {
        const char* fault;
        std::string says;
    };
    const Case cases[] = {
        {"nameforfile#*/0:crc", "failed " + folder + "AUT_0001.JPG: damaged answers - run again"},
        {"nameforfile#*/0:drop",
         "failed " + folder + "AUT_0001.JPG: time-out (the camera stopped answering) - run again"},
    };
    for (const Case& c : cases) {
        e2e::Run run;
        run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=300 timestamp=1000000000\n";
        run.faults = {c.fault};
        run.args = {"--retries", "0", "4"};
        e2e::Result r = e2e::execute(run);
        EXPECT_EQ(1, r.exit_status) << c.fault;
        EXPECT_NE(std::string::npos, r.err.find("mirvale: " + c.says)) << c.fault << "\n" << r.err;
    }
}

// The summary names the first 32 damaged pictures, each in a line of its
// own, and counts the rest in one line.
TEST(ViewErrors, TheSummaryNamesTheFirstDamagedPicturesAndCountsTheRest) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\n";
    for (int n = 1; n <= 34; ++n) {
        char line[96];
        std::snprintf(line, sizeof line, "file AUT_%04d.JPG size=500 timestamp=%d\n", n, 1000000000 + n);
        run.disk_text += line;
    }
    run.faults = {"chunk#*/1:crc"};
    run.args = {"--no-record", "--retries", "0", "4"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(1, r.exit_status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(", 34 damaged, ")) << r.err;
    std::size_t named = 0;
    for (std::size_t at = 0; (at = r.err.find("\nmirvale: damaged, kept as ", at)) != std::string::npos; ++at)
        ++named;
    EXPECT_EQ(32u, named) << r.err;
    std::size_t last_named = r.err.rfind("\nmirvale: damaged, kept as ");
    std::size_t more = r.err.find("\nmirvale: and 2 more damaged\n");
    ASSERT_NE(std::string::npos, more) << r.err;
    EXPECT_LT(last_named, more) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("more not downloaded")) << r.err;
}

// A wrong answer to every ping: something answered, so the cable's flow
// control is not what failed.
TEST(ViewErrors, NoAnswerAtAnySpeedIsSaidOnce) {
    e2e::Run run;
    run.camera = {"--ping-byte9", "00"};
    run.args = {"1"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(0, r.exit_status);
    std::string line =
        "mirvale: something answered the speed test, but not as the camera does; going on at 9600 bps"
        " - check that the camera is on this port\n";
    EXPECT_EQ(line, r.err.substr(0, line.size()));
    EXPECT_EQ(r.err.find(line), r.err.rfind(line));
    EXPECT_NE(std::string::npos, r.err.find("mirvale: line speed 9600 bps"));
}

// --- what the walk passed over ---------------------------------------------

struct PassedOver {
    const char* name;
    const char* disk;
    std::vector<std::string> args;
    // The summary's line before the line speed; empty: no such line.
    std::string line;
    friend void PrintTo(const PassedOver& p, std::ostream* os) { *os << p.name; }
};

const PassedOver passed_over_cases[] = {
    {"OneOfEach",
     "folder CTG_0001\nfile AUT_0001.JPG size=300\nfile IMG_1234.JPG size=300\nfolder MISC\n"
     "file AUT_0002.JPG size=300\n",
     {"4"},
     "mirvale: passed over: 1 file not a picture, 1 folder not a picture folder\n"},
    {"FilesOfTwoFolders",
     "folder CTG_0001\nfile IMG_1234.JPG size=300\nfolder CTG_0002\nfile AUT_0001.JPG size=300\n"
     "file NOTES.TXT size=10\n",
     {"4"},
     "mirvale: passed over: 2 files not pictures\n"},
    {"FoldersInAListing",
     "folder CTG_0001\nfile AUT_0001.JPG size=300\nfolder MISC\nfolder CTG0002\n",
     {"--list", "4"},
     "mirvale: passed over: 2 folders not picture folders\n"},
    // A deleted entry is no file on the camera any more.
    {"NothingButPicturesAndADeletedEntry",
     "folder CTG_0001\nfile AUT_0001.JPG size=300\nfile \\xE5UT_0002.JPG size=300\n",
     {"4"},
     ""},
};

class ViewPassedOver : public ::testing::TestWithParam<PassedOver> {};

// Files the walk does not fetch by their names are counted in one line of
// the summary, and change nothing else: the status, the pictures.
TEST_P(ViewPassedOver, CountsWhatTheWalkPassedOverInOneLine) {
    const PassedOver& c = GetParam();
    e2e::Run run;
    run.disk_text = c.disk;
    run.args = c.args;
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(0, r.exit_status) << r.err;
    size_t line_at = r.err.find(c.line + "mirvale: line speed ");
    if (!c.line.empty()) {
        EXPECT_NE(std::string::npos, line_at) << r.err;
    }
    // Once, and nowhere else.
    EXPECT_EQ(c.line.empty() ? std::string::npos : line_at, r.err.find("mirvale: passed over")) << r.err;
    EXPECT_EQ(r.err.find("passed over"), r.err.rfind("passed over")) << r.err;
    bool listing = c.args.front() == "--list";
    EXPECT_EQ(listing ? 0u : 1u, r.files.size());
    if (listing) {
        EXPECT_EQ("300\tREMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG\n", r.out);
    }
}

INSTANTIATE_TEST_SUITE_P(View, ViewPassedOver, ::testing::ValuesIn(passed_over_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
