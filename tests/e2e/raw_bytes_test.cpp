// SPDX-License-Identifier: MIT
// No camera byte reaches a terminal raw, and no trace byte the line.  A
// terminal on standard output gets the port name and then nothing: the trace
// is withheld from the connection on, standard error says why, and the view
// runs in full.  A closed standard stream cannot send the trace onto the line.
// Camera-supplied names reach standard error with their control characters
// and bytes above 0x7E shown as \xHH, in the plain lines and on a terminal,
// while the trace keeps them byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"
#include "tests/e2e/shared_folder.h"

namespace {

using e2e::through;

const std::string withheld_line =
    "mirvale: standard output is a terminal: the trace, raw protocol frames, is not written there; "
    "to keep it, send it to a file: mirvale 4 > trace.log\n";

e2e::Run one_picture_run() {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=3000 timestamp=2003-06-14T10:21:33\n";
    run.args = {"4"};
    run.keep_folder = true;  // the transcript lies next to the working folder
    return run;
}

// A transcript without the status line's own redrawing: carriage returns
// and "erase to the end of the line".
std::string without_redrawing(std::string text) {
    for (const std::string& code : {std::string("\033[K"), std::string("\r")})
        for (std::size_t at; (at = text.find(code)) != std::string::npos;) text.erase(at, code.size());
    return text;
}

// The first byte that a terminal could take for something other than a
// printable character, or npos.
std::size_t first_unsafe_byte(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c > 0x7E) return i;
    }
    return std::string::npos;
}

class TraceOnATerminal : public ::testing::Test {
protected:
    static e2e::Result redirected;  // standard output a pipe, as today
    static void SetUpTestSuite() {
        e2e::Run run = one_picture_run();
        run.keep_folder = false;
        redirected = e2e::execute(run);
    }
};
e2e::Result TraceOnATerminal::redirected;

TEST_F(TraceOnATerminal, StandardOutputGetsThePortNameAndNothingAfter) {
    e2e::Result r = e2e::execute(through(one_picture_run(), e2e::stderr_terminal(), {"../out.txt", ">100"}));
    EXPECT_EQ(0, r.exit_status);
    EXPECT_EQ("serial1", e2e::read_file(r.folder + "/../out.txt"));
    EXPECT_EQ(withheld_line, r.err.substr(0, withheld_line.size()));
    EXPECT_NE(std::string::npos, r.err.find("mirvale: downloaded")) << r.err;
    EXPECT_EQ(redirected.received, r.received) << "the line differs when the trace is withheld";
    ASSERT_EQ(1u, r.files.size());
    EXPECT_EQ(redirected.files, r.files);
    EXPECT_TRUE(r.violations.empty()) << r.report();
}

// The words that bash makes of `command`, each followed by a NUL.
std::string words_in_bash(const std::string& command, const std::string& folder) {
    std::string script = folder + "/../words.sh";
    FILE* file = std::fopen(script.c_str(), "w");
    if (file == nullptr) return "cannot write " + script;
    std::fprintf(file, "set -- %s\nprintf '%%s\\0' \"$@\"\n", command.c_str());
    std::fclose(file);
    std::string words;
    FILE* bash = popen(("bash " + script).c_str(), "r");
    if (bash == nullptr) return "cannot run bash";
    for (int c; (c = std::fgetc(bash)) != EOF;) words += static_cast<char>(c);
    pclose(bash);
    return words;
}

struct GivenCommand {
    const char* name;
    std::vector<std::string> args;
    std::string shown;  // the command the advice repeats
    friend void PrintTo(const GivenCommand& c, std::ostream* os) { *os << c.name; }
};

class TraceOnATerminalAdvice : public ::testing::TestWithParam<GivenCommand> {};

// Options and arguments as the user typed them, quoted where a shell would
// split or change them: pasted into bash, the command gives the same words
// byte for byte.  Characters of a local path are shown as they are, only
// control characters and what is no UTF-8 escaped.
TEST_P(TraceOnATerminalAdvice, RepeatsTheCommandAsGiven) {
    const GivenCommand& c = GetParam();
    e2e::Run run = one_picture_run();
    run.args = c.args;
    e2e::Result r = e2e::execute(through(run, e2e::stderr_terminal(), {"../out.txt", ">100"}));
    EXPECT_EQ(0, r.exit_status) << r.err;
    std::string advice = "to keep it, send it to a file: " + c.shown + " > trace.log\n";
    // The advice's line (a line on how the port argument was read comes
    // before it).
    size_t start = r.err.find("mirvale: standard output is a terminal");
    ASSERT_NE(std::string::npos, start) << r.err;
    std::string advice_line = r.err.substr(start, r.err.find('\n', start) + 1 - start);
    EXPECT_EQ(advice,
              advice_line.substr(advice_line.size() < advice.size() ? 0 : advice_line.size() - advice.size()))
        << r.err;
    std::string words = std::string("mirvale") + '\0';
    for (const std::string& argument : c.args) words += argument + '\0';
    EXPECT_EQ(words, words_in_bash(c.shown, r.folder));
}

INSTANTIATE_TEST_SUITE_P(RawBytes, TraceOnATerminalAdvice,
                         ::testing::Values(GivenCommand{"QuotesAndBlanks",
                                                        {"--skip-existing", "4", "1 it's"},
                                                        "mirvale --skip-existing 4 '1 it'\\''s'"},
                                           GivenCommand{"CharactersOfAFolderName",
                                                        {"--output-dir", "\u00dcn\u00efcode dir", "4"},
                                                        "mirvale --output-dir '\u00dcn\u00efcode dir' 4"},
                                           GivenCommand{"ControlCharacterAndNoUtf8",
                                                        {"--output-dir", "a\tb\xff\\c'd", "4"},
                                                        "mirvale --output-dir $'a\\x09b\\xff\\\\c\\'d' 4"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TraceOnATerminal, SharedWithTheViewTheViewRunsInFull) {
    e2e::Result r = e2e::execute(through(one_picture_run(), e2e::stderr_terminal(), {"../both.txt", "+100"}));
    std::string transcript = e2e::read_file(r.folder + "/../both.txt");
    EXPECT_EQ(0, r.exit_status);
    EXPECT_EQ("serial1\n" + withheld_line, transcript.substr(0, 8 + withheld_line.size()));
    EXPECT_NE(std::string::npos, transcript.find("\rtrying 115200 bps\033[K"));
    EXPECT_NE(std::string::npos, transcript.find("AUT_0001.JPG -> aut_20030614-102133.jpg"));
    EXPECT_NE(std::string::npos,
              transcript.find("mirvale: downloaded REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG"));
    EXPECT_NE(std::string::npos, transcript.find("mirvale: 1 picture downloaded (2.9 KB)"));
    EXPECT_EQ(std::string::npos, transcript.find("Read BSerial"));
    EXPECT_EQ(std::string::npos, first_unsafe_byte(without_redrawing(transcript)));
    EXPECT_EQ(redirected.files, r.files);
}

TEST_F(TraceOnATerminal, RedirectedStandardOutputKeepsTheWholeTrace) {
    EXPECT_EQ(0, redirected.exit_status);
    EXPECT_EQ(0u, redirected.out.find("serial1\nRead BSerial  n=300\n"));
    EXPECT_EQ(std::string::npos, redirected.err.find("standard output is a terminal"));
}

// --- a standard stream closed at the start ----------------------------------

// The port would take the closed descriptor's number, and the trace or the
// view would go onto the line.
struct ClosedStreams {
    const char* name;
    const char* redirections;
    friend void PrintTo(const ClosedStreams& c, std::ostream* os) { *os << c.name; }
};

class StreamClosedAtTheStart : public ::testing::TestWithParam<ClosedStreams> {};

TEST_P(StreamClosedAtTheStart, NothingButTheProtocolOnTheLine) {
    e2e::Run run = one_picture_run();
    run.keep_folder = false;
    run.program = "/bin/sh";
    run.args = {"-c", std::string("exec \"$0\" \"$@\" ") + GetParam().redirections, e2e::mirvale(), "4"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    // Nor into the picture: a trace written to the picture's descriptor
    // would still give one file, longer than the camera's.
    constexpr std::uint32_t stamp = 1055586093;  // 2003-06-14T10:21:33 UTC
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{
                           {"aut_20030614-102133.jpg", e2e::expect::counter_content(3000, stamp)}}));
}

INSTANTIATE_TEST_SUITE_P(RawBytes, StreamClosedAtTheStart,
                         ::testing::Values(ClosedStreams{"Output", ">&-"}, ClosedStreams{"Error", "2>&-"},
                                           ClosedStreams{"AllThree", "<&- >&- 2>&-"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- names with unsafe bytes -------------------------------------------------

// A folder and three files whose names hold ESC, BEL, CR, DEL, 0xFF and the
// 8-bit CSI 0x9B: one downloaded, one of size 0, one kept damaged (the
// closing frame of its first chunk never comes, and no attempt follows).
e2e::Run unsafe_names_run() {
    e2e::Run run;
    run.disk_text =
        "folder CTG_\\x1b[2J\n"
        "file AUT_\\x1b]0;x\\x07 size=3000 timestamp=2003-06-14T10:21:33\n"
        "file AUT\\x0d\\x7f\\xff size=10 reported=0\n"
        "file AUT_\\x9b2J size=20000 timestamp=2003-06-14T10:25:02\n";
    run.faults = {"chunk#2/last:drop"};
    run.args = {"--retries", "0", "4"};
    return run;
}

const std::string shown_folder = R"(REMOVABLE_1:\DC97\CTG_\x1b[2J)";

class UnsafeNames : public ::testing::Test {
protected:
    static e2e::Result plain;
    static void SetUpTestSuite() { plain = e2e::execute(unsafe_names_run()); }
};
e2e::Result UnsafeNames::plain;

TEST_F(UnsafeNames, PlainLinesShowThemEscaped) {
    EXPECT_EQ(1, plain.exit_status);  // a picture was lost
    for (
        const std::string& line : {
            R"(mirvale: downloaded )" + shown_folder + R"(\AUT_\x1b]0;x\x07 as aut_20030614-102133.jpg)",
            R"(mirvale: skipped )" + shown_folder + R"(\AUT\x0d\x7f\xff: size 0)",
            R"(mirvale: damaged )" + shown_folder + R"(\AUT_\x9b2J: 9308 of 20000 bytes came whole)",
            R"(mirvale: damaged, kept as aut_20030614-102502.damaged.jpg, run again with --skip-existing to fetch only what is missing: )" +
                shown_folder + R"(\AUT_\x9b2J)",
        })
        EXPECT_NE(std::string::npos, plain.err.find(line)) << line << "\n" << plain.err;
    std::size_t unsafe = first_unsafe_byte(plain.err);
    EXPECT_EQ(std::string::npos, unsafe) << plain.err.substr(unsafe == std::string::npos ? 0 : unsafe);
    EXPECT_EQ(1u, plain.files.count("aut_20030614-102133.jpg"));
}

TEST_F(UnsafeNames, TheTraceKeepsThemAsTheCameraSentThem) {
    EXPECT_NE(std::string::npos,
              plain.out.find("\n filename REMOVABLE_1:\\DC97\\CTG_\x1b[2J\\AUT\r\x7f\xff"));
}

TEST_F(UnsafeNames, TheStatusLineOnATerminalShowsThemEscaped) {
    e2e::Run run = unsafe_names_run();
    run.keep_folder = true;
    e2e::Result live = e2e::execute(through(run, e2e::stderr_terminal(), {"../names.txt", "120"}));
    std::string transcript = e2e::read_file(live.folder + "/../names.txt");
    EXPECT_EQ(1, live.exit_status);
    EXPECT_EQ(plain.out, live.out);
    EXPECT_NE(std::string::npos, transcript.find("\rwalking " + shown_folder + "\033[K")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find(R"(AUT_\x1b]0;x\x07 -> aut_20030614-102133.jpg)"));
    EXPECT_NE(std::string::npos, transcript.find(R"(AUT_\x9b2J -> aut_20030614-102502.jpg)"));
    std::string shown = without_redrawing(transcript);
    std::size_t unsafe = first_unsafe_byte(shown);
    EXPECT_EQ(std::string::npos, unsafe) << shown.substr(unsafe == std::string::npos ? 0 : unsafe);
}

// A local path is no camera name: its characters reach standard error as
// they are, in the line that names where a picture imported before was
// saved.
TEST(LocalPaths, KeepTheirCharactersOnStandardError) {
    e2e::SharedFolder state;
    e2e::Run run = one_picture_run();
    run.keep_folder = false;
    run.environment = {{"XDG_STATE_HOME", state.path}};
    run.args = {"--output-dir", "\u00c9t\u00e9 photos", "4"};
    e2e::Result first = e2e::execute(run);
    ASSERT_EQ(0, first.exit_status) << first.err;
    run.args.insert(run.args.begin(), "--new-only");
    e2e::Result again = e2e::execute(run);
    EXPECT_EQ(0, again.exit_status) << again.err;
    EXPECT_NE(std::string::npos, again.err.find("imported before")) << again.err;
    EXPECT_NE(std::string::npos, again.err.find("/\u00c9t\u00e9 photos/aut_20030614-102133.jpg"))
        << again.err;
    EXPECT_EQ(std::string::npos, again.err.find("\\x")) << again.err;
}

// --- local paths with control characters ------------------------------------

// The first byte that a terminal takes for a control (C0 or DEL; a line's
// own newline is none), or npos.  Characters above 0x7E are no control here:
// a local path keeps them.
std::size_t first_control_byte(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
    }
    return std::string::npos;
}

// ESC [ 3 1 m, which turns a terminal's text red: as given, and as standard
// error shows it.
const std::string red = "\x1b[31m";
const std::string red_shown = "\\x1b[31m";
// The picture's folder below --output-dir red with --subfolders red%Y.
const std::string red_subfolder = red + "/" + red + "2003/";
const std::string red_subfolder_shown = red_shown + "2003/";
const std::vector<std::string> red_folders = {"--output-dir", red, "--subfolders", red + "%Y"};
const std::string picture_name = "aut_20030614-102133.jpg";
const std::string picture_bytes = e2e::expect::counter_content(20000, 1055586093);

struct LocalPathCase {
    const char* name;
    std::vector<std::string> args;  // after red_folders unless `own_folders`
    std::map<std::string, std::string> files_before;
    std::vector<std::string> faults;
    int exit_status;
    std::string said;  // standard error holds this
    bool own_folders = false;
    bool on_a_terminal = false;
    friend void PrintTo(const LocalPathCase& c, std::ostream* os) { *os << c.name; }
};

class LocalPathsWithControlCharacters : public ::testing::TestWithParam<LocalPathCase> {};

// A path that the user gave or that a pattern made reaches no terminal with
// a raw control byte, in whichever message names it.
TEST_P(LocalPathsWithControlCharacters, ReachStandardErrorEscaped) {
    const LocalPathCase& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=2003-06-14T10:21:33\n";
    run.args = c.own_folders ? c.args : red_folders;
    if (!c.own_folders) run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    run.files_before = c.files_before;
    run.faults = c.faults;
    run.keep_folder = c.on_a_terminal;  // the transcript lies next to the working folder
    if (c.on_a_terminal) run = through(run, e2e::stderr_terminal(), {"../local.txt", "120"});
    e2e::Result r = e2e::execute(run);
    std::string err = c.on_a_terminal ? without_redrawing(e2e::read_file(r.folder + "/../local.txt")) : r.err;
    EXPECT_EQ(c.exit_status, r.exit_status) << err;
    EXPECT_NE(std::string::npos, err.find(c.said)) << c.said << "\n" << err;
    std::size_t control = first_control_byte(err);
    EXPECT_EQ(std::string::npos, control) << err.substr(control == std::string::npos ? 0 : control);
}

const std::string camera_picture = R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG)";

INSTANTIATE_TEST_SUITE_P(
    RawBytes, LocalPathsWithControlCharacters,
    ::testing::Values(
        LocalPathCase{"APictureSaved",
                      {"4"},
                      {},
                      {},
                      0,
                      "mirvale: downloaded " + camera_picture + " as " + red_subfolder_shown + picture_name},
        LocalPathCase{
            "OneAlreadyHere",
            {"--skip-existing", "4"},
            {{red_subfolder + picture_name, picture_bytes}},
            {},
            0,
            "mirvale: already here: " + camera_picture + " as " + red_subfolder_shown + picture_name},
        // The last chunk's closing frame never comes, and no attempt follows.
        LocalPathCase{"TheSummaryOfADamagedPicture",
                      {"--retries", "0", "4"},
                      {},
                      {"chunk#2/last:drop"},
                      1,
                      "mirvale: damaged, kept as " + red_subfolder_shown + "aut_20030614-102133.damaged.jpg"},
        LocalPathCase{"TheSummaryOfADamagedCopyRemoved",
                      {"4"},
                      {{red_subfolder + "aut_20030614-102133.damaged.jpg", picture_bytes.substr(0, 18616)}},
                      {},
                      0,
                      "mirvale: damaged copy of an earlier run removed, whole now as " + red_subfolder_shown +
                          picture_name + ": " + red_subfolder_shown + "aut_20030614-102133.damaged.jpg\n"},
        LocalPathCase{"AHookThatFails",
                      {"--exec", "false", "4"},
                      {},
                      {},
                      1,
                      "/" + red_shown + "/" + red_subfolder_shown + picture_name + ": exit status 1\n"},
        LocalPathCase{"ASubfolderThatCannotBeMade",
                      {"4"},
                      {{red + "/" + red + "2003", "a file"}},
                      {},
                      1,
                      "(the folder " + red_shown + "/" + red_shown + "2003: " + red_shown + "/" + red_shown +
                          "2003 is a file, not a folder)"},
        LocalPathCase{"AnOutputFolderThatCannotBeMade",
                      {"--output-dir", red + "/pictures", "4"},
                      {{red, "a file"}},
                      {},
                      1,
                      "mirvale: cannot create a file in " + red_shown + "/pictures: ",
                      true},
        LocalPathCase{"ADeviceThatIsNotThere",
                      {"--device", "/nonexistent/" + red, "4"},
                      {},
                      {},
                      255,
                      "mirvale: cannot open /nonexistent/" + red_shown + ": no such device",
                      true},
        LocalPathCase{"ARecordThatCannotBeUsed",
                      {"--new-only", "--record", red + "/none/downloads.sqlite3", "4"},
                      {},
                      {},
                      1,
                      "the download record " + red_shown + "/none/downloads.sqlite3 ",
                      true},
        LocalPathCase{"TheLiveLine",
                      {"4"},
                      {},
                      {},
                      0,
                      "AUT_0001.JPG -> " + red_subfolder_shown + picture_name,
                      false,
                      true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
