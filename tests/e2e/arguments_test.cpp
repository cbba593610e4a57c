// SPDX-License-Identifier: MIT
// The command line and the connection, end to end: which port and starting
// speed each set of arguments gives, and every way a run ends before the
// speed negotiation (help text, a port that does not open, a camera that
// does not greet).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/line_model.h"

namespace {

using namespace e2e::bytes;
using e2e::model::timeout_message;

const char empty_disk[] = "# no sub-folders\n";

// A message to a person: exactly one line on standard error.
void expect_one_line(const std::string& err) {
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(err.empty() || err.back() != '\n') << err;
}

// -------------------------------------------------------------- complete runs

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int port;         // the port the arguments choose
    int start_index;  // the starting speed index they give
    // The line on standard error that says how an argument that is more
    // than one valid character was read (after "mirvale: "); nullptr: none.
    const char* note = nullptr;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

// A camera that answers at every speed: the first attempt, at the starting
// index, succeeds; the trace and the line show which index and port.
TEST_P(Arguments, ChooseThePortAndTheStartingSpeed) {
    const ArgumentCase& c = GetParam();
    e2e::Run run;
    run.disk_text = empty_disk;
    run.camera = {"--port", std::to_string(c.port)};
    run.args = c.args;
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    const std::string port = "serial" + std::to_string(c.port);
    const std::string greeting = r.sent.substr(0, 300);
    EXPECT_EQ(
        r.out.substr(0, port.size() + 21 + 300 + 15),
        port + "\nRead BSerial  n=300\n" + greeting + "\nTrying speed " + std::to_string(c.start_index));

    // The line: wake-up first, then the greeting's acknowledgement with
    // sequence byte 0, the one speed attempt, and the closing sequence last.
    ASSERT_GE(r.received.size(), 6u + 300u + 304u + 4u);
    EXPECT_EQ(to_hex(r.received.substr(0, 6)), to_hex(wakeup()));
    EXPECT_EQ(to_hex(r.received.substr(6, 300)), to_hex(program_ack(0)));
    EXPECT_EQ(to_hex(r.received.substr(306, 304)), to_hex(speed_attempt(c.start_index)));
    EXPECT_EQ(to_hex(r.received.substr(r.received.size() - 4)), to_hex(closing()));

    // The whole run, byte for byte.
    auto answers = e2e::model::answers_on_line(r.sent, e2e::model::run_shapes(2, {2}, 1), {});
    e2e::model::Program expected(answers, port);
    expected.run(c.start_index);
    EXPECT_EQ(e2e::model::difference(r.out, expected.out), "");
    EXPECT_EQ(e2e::model::difference(r.received, expected.line), "");

    const std::string read_as = "counts by its first character only";
    if (c.note == nullptr)
        EXPECT_EQ(r.err.find(read_as), std::string::npos) << r.err;
    else
        EXPECT_NE(r.err.find(std::string("mirvale: ") + c.note + "\n"), std::string::npos) << r.err;
}

#define MIRVALE_E2E_INDEXES "(the indexes: 0 9600, 1 19200, 2 38400, 3 57600, 4 115200 bps)"

const ArgumentCase argument_cases[] = {
    {"NoArguments", {}, 1, 4},
    {"SpeedTwoAlone", {"2"}, 1, 2},
    {"SpeedNineIsFourPortThree",
     {"9", "3"},
     3,
     4,
     "the speed argument '9' counts by its first character only: '9' is no speed index, so the run starts at "
     "index 4, 115200 bps " MIRVALE_E2E_INDEXES},
    // A speed the line offers, given in bits per second, is that speed
    // and needs no word on standard error; anything else counts by its
    // first character.
    {"SpeedInBitsPerSecond9600", {"9600"}, 1, 0},
    {"SpeedInBitsPerSecond38400", {"38400", "2"}, 2, 2},
    {"SpeedInBitsPerSecond115200", {"115200"}, 1, 4},
    {"ASpeedTheLineDoesNotOfferCountsByItsFirstCharacter",
     {"1152"},
     1,
     1,
     "the speed argument '1152' counts by its first character only: index 1, 19200 "
     "bps " MIRVALE_E2E_INDEXES},
    {"OnlyFirstCharactersCountAndAThirdIsIgnored",
     {"1", "4x", "0"},
     4,
     1,
     "the port argument '4x' counts by its first character only: port 4"},
    {"AThirdWordIsIgnored",
     {"1", "4x", "extra"},
     4,
     1,
     "the port argument '4x' counts by its first character only: port 4"},
    // After "--" an argument that begins with '-' is the speed argument,
    // whose '-' gives the speed index 4.
    {"ADashAndADigitAfterDoubleDashIsTheSpeedArgument",
     {"--", "-1", "2"},
     2,
     4,
     "the speed argument '-1' counts by its first character only: '-' is no speed index, so the run starts "
     "at "
     "index 4, 115200 bps " MIRVALE_E2E_INDEXES},
    {"AnOptionBeforeThePositionalArguments", {"--skip-existing", "2", "3"}, 3, 2},
    {"DoubleDashEndsTheOptions", {"--skip-existing", "--", "1", "2"}, 2, 1},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Arguments, ::testing::ValuesIn(argument_cases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& param) {
                             return std::string(param.param.name);
                         });

// ------------------------------------ options after the positional arguments

struct LaterOptionCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;  // the files the run leaves, by name
    const char* said;                // a line of standard error holds this
};

void PrintTo(const LaterOptionCase& c, std::ostream* out) { *out << c.name; }

class OptionsAfterThePositionalArguments : public ::testing::TestWithParam<LaterOptionCase> {};

// An option after the speed and the port counts as it does before them;
// the speed and the port are read as ever.
TEST_P(OptionsAfterThePositionalArguments, CountAsOptions) {
    const LaterOptionCase& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=3000 timestamp=2003-06-14T10:21:33\n";
    run.camera = {"--port", "3"};
    run.args = c.args;
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    // The camera is on port 3 alone; the first speed attempt is index 2's.
    ASSERT_GE(r.received.size(), 6u + 300u + 304u);
    EXPECT_EQ(to_hex(r.received.substr(306, 304)), to_hex(speed_attempt(2)));
    std::vector<std::string> files;
    for (const auto& [name, content] : r.files) files.push_back(name);
    EXPECT_EQ(files, c.files) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
}

const LaterOptionCase later_option_cases[] = {
    {"ListLists", {"2", "3", "--list"}, {}, "mirvale: 1 picture on the camera"},
    {"AValueOptionTakesItsValue",
     {"2", "3", "--output-dir", "pictures"},
     {"pictures/aut_20030614-102133.jpg"},
     "mirvale: downloaded"},
    // A third word is passed over, and after "--" nothing is an option.
    {"AfterAThirdWordAndBeforeDoubleDash",
     {"2", "3", "extra", "--list", "--", "--no-such-option"},
     {},
     "mirvale: 1 picture on the camera"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, OptionsAfterThePositionalArguments,
                         ::testing::ValuesIn(later_option_cases),
                         [](const ::testing::TestParamInfo<LaterOptionCase>& param) {
                             return std::string(param.param.name);
                         });

// ------------------------------------------------------------- early exits

struct EarlyExitCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> camera;
    std::map<std::string, std::string> environment;
    // Standard output, given the camera's first greeting frame.
    std::string (*expected_out)(const std::string& greeting1);
    bool port_opened;          // the wake-up went out, so the closing sequence follows it
    const char* error_detail;  // in the one line on standard error; nullptr: standard error not looked at
    double waits_at_least;     // seconds: a greeting is waited for as long as the read time-out
    std::map<std::string, std::string> files_before = {};
};

void PrintTo(const EarlyExitCase& c, std::ostream* out) { *out << c.name; }

class EarlyExits : public ::testing::TestWithParam<EarlyExitCase> {};

TEST_P(EarlyExits, PrintTheirTextWriteTheClosingSequenceAndReturnMinusOne) {
    const EarlyExitCase& c = GetParam();
    e2e::Run run;
    run.disk_text = empty_disk;
    run.args = c.args;
    run.camera = c.camera;
    run.environment = c.environment;
    run.files_before = c.files_before;
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_EQ(e2e::model::difference(r.out, c.expected_out(r.sent.substr(0, 300))), "");
    // On a port that never opened the closing sequence goes nowhere.
    EXPECT_EQ(e2e::model::difference(r.received, c.port_opened ? wakeup() + closing() : ""), "");
    if (!c.port_opened) {
        EXPECT_TRUE(r.has_event("nothing received"));
    }
    if (c.error_detail) {
        expect_one_line(r.err);
        EXPECT_NE(r.err.find(c.error_detail), std::string::npos) << r.err;
    }
    for (const auto& [name, content] : c.files_before) EXPECT_EQ(r.files[name], content) << name;
    EXPECT_GE(r.elapsed_seconds, c.waits_at_least);
    std::printf("%s: run ended after %.2f s\n", c.name, r.elapsed_seconds);
}

std::string help(const std::string&) { return e2e::model::help_text; }
std::string cannot_open_serial2(const std::string&) { return "serial2\ncannot open serial2"; }
std::string silent(const std::string&) {
    return "serial1" + timeout_message("serial1") + "\nSorry - cannot connect!";
}
std::string first_greeting_only(const std::string& greeting1) {
    return "serial1\nRead BSerial  n=300\n" + greeting1 + timeout_message("serial1") +
           "\nSorry - cannot connect!";
}

const char missing_device[] = "/nonexistent/mirvale-e2e-port";

std::string cannot_open_named_device(const std::string&) {
    return std::string(missing_device) + "\ncannot open " + missing_device;
}
std::string cannot_open_dev_null(const std::string&) { return "/dev/null\ncannot open /dev/null"; }
std::string cannot_open_plain_file(const std::string&) { return "plain.txt\ncannot open plain.txt"; }

const EarlyExitCase early_exit_cases[] = {
    // The help text goes to the trace, which may be a file; standard error
    // says it too.
    {"PortFiveGivesTheHelpText",
     {"0", "5"},
     {},
     {},
     help,
     false,
     "mirvale: the port argument '5' is no port number: it must be 1 to 4; see 'mirvale --help'",
     0},
    {"EmptyPortArgumentGivesTheHelpText",
     {"3", ""},
     {},
     {},
     help,
     false,
     "the port argument '' is no port number",
     0},
    // The camera is on serial1; serial2 points nowhere.
    {"MissingDeviceNamesTheChosenPort",
     {"0", "2"},
     {},
     {{"MIRVALE_SERIAL2", missing_device}},
     cannot_open_serial2,
     false,
     missing_device,
     0},
    // A device named with --device is the port: the trace and the message
    // name it, whatever port number follows.
    {"MissingNamedDeviceIsNamed",
     {"--device", missing_device, "4", "3"},
     {},
     {},
     cannot_open_named_device,
     false,
     "--device",
     0},
    // A device that is there but no terminal is not tried as a port: the
    // message says what it is, and nothing is written to it.
    {"NullDeviceIsNotASerialPort",
     {"--device", "/dev/null"},
     {},
     {},
     cannot_open_dev_null,
     false,
     "/dev/null: it is not a serial port",
     0},
    {"RegularFileIsNotASerialPort",
     {"--device", "plain.txt"},
     {},
     {},
     cannot_open_plain_file,
     false,
     "plain.txt: it is not a serial port",
     0,
     {{"plain.txt", "a file, not a port"}}},
    // The bad port argument keeps its help text, options or not.
    {"PortFiveAfterAnOptionGivesTheHelpText", {"--skip-existing", "0", "5"}, {}, {}, help, false, nullptr, 0},
    {"DashHAsThePortArgumentGivesTheHelpText",
     {"0", "-h"},
     {},
     {},
     help,
     false,
     "the port argument '-h' is no port number",
     0},
    {"SilentCamera", {}, {"--greetings", "0"}, {}, silent, true, nullptr, 5.0},
    {"OnlyTheFirstGreetingFrame", {}, {"--greetings", "1"}, {}, first_greeting_only, true, nullptr, 5.0},
    // 120 bytes and then silence: a greeting frame in part counts as missing.
    {"FirstGreetingFrameCutShort",
     {},
     {"--fault", "greeting1:cut=120", "--fault", "greeting2:drop"},
     {},
     silent,
     true,
     nullptr,
     5.0},
};

INSTANTIATE_TEST_SUITE_P(Connection, EarlyExits, ::testing::ValuesIn(early_exit_cases),
                         [](const ::testing::TestParamInfo<EarlyExitCase>& param) {
                             return std::string(param.param.name);
                         });

// ------------------------------------------------ answers without a camera

struct NoCameraCase {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    // Standard output begins with this (the whole of it when `whole`).
    const char* out_begins;
    bool whole;
    // Standard error: empty, or one line holding both texts.
    const char* err_has;
    const char* err_also_has;
};

void PrintTo(const NoCameraCase& c, std::ostream* out) { *out << c.name; }

class NoCamera : public ::testing::TestWithParam<NoCameraCase> {};

// Help, version and usage errors: no port is opened, nothing reaches the line.
TEST_P(NoCamera, AnswersWithoutOpeningThePort) {
    const NoCameraCase& c = GetParam();
    e2e::Run run;
    run.disk_text = empty_disk;
    run.args = c.args;
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_TRUE(r.has_event("nothing received"));
    EXPECT_EQ(r.received, "");
    if (c.whole)
        EXPECT_EQ(r.out, c.out_begins);
    else
        EXPECT_EQ(r.out.substr(0, std::strlen(c.out_begins)), c.out_begins) << r.out;
    if (c.err_has == nullptr) {
        EXPECT_EQ(r.err, "");
    } else {
        expect_one_line(r.err);
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.err_also_has), std::string::npos) << r.err;
    }
}

const std::string version_line = std::string("mirvale ") + E2E_VERSION + "\n";

const NoCameraCase no_camera_cases[] = {
    {"DashH", {"-h"}, 0, "Usage: mirvale [OPTION]... [SPEED [PORT]]\n", false, nullptr, nullptr},
    {"Help", {"--help"}, 0, "Usage: mirvale [OPTION]... [SPEED [PORT]]\n", false, nullptr, nullptr},
    // Help wins over a port argument that would be refused.
    {"HelpBeforeABadPort", {"--help", "0", "5"}, 0, "Usage: mirvale", false, nullptr, nullptr},
    {"HelpAfterAnOption", {"--list", "-h"}, 0, "Usage: mirvale", false, nullptr, nullptr},
    {"Version", {"--version"}, 0, version_line.c_str(), true, nullptr, nullptr},
    {"VersionWithArguments", {"--version", "4", "1"}, 0, version_line.c_str(), true, nullptr, nullptr},
    {"UnknownOption", {"--frobnicate", "4", "1"}, 2, "", true, "'--frobnicate'", "--help"},
    // No speed or port begins with '-': "-v" is no verbose run in the
    // current folder, "-1" no speed, "-" no standard input.
    {"UnknownShortOption", {"-v"}, 2, "", true, "unknown option '-v'", "--help"},
    {"ADashAndADigit", {"-1", "2"}, 2, "", true, "unknown option '-1'", "--help"},
    {"ALoneDash", {"-"}, 2, "", true, "'-' is no option, and no speed or port", "--help"},
    // After the speed and the port, as before them.
    {"UnknownOptionAfterThePositionalArguments",
     {"2", "3", "--no-such-option"},
     2,
     "",
     true,
     "unknown option '--no-such-option'",
     "--help"},
    {"UnknownShortOptionAfterThePositionalArguments",
     {"2", "3", "extra", "-v"},
     2,
     "",
     true,
     "unknown option '-v'",
     "--help"},
    {"DashHAfterThePositionalArguments", {"2", "3", "-h"}, 0, "Usage: mirvale", false, nullptr, nullptr},
    // An argument a usage error repeats reaches no terminal with a raw
    // control byte (ESC [ 2 J would clear it).
    {"AnUnknownOptionWithAControlCharacter",
     {"--x\x1b[2J"},
     2,
     "",
     true,
     "unknown option '--x\\x1b[2J'",
     "--help"},
    {"ARefusedPatternWithAControlCharacter",
     {"--subfolders", "%\x1b"},
     2,
     "",
     true,
     "--subfolders '%\\x1b': '%\\x1b' is no conversion",
     "--help"},
    {"NoRecordWithNewOnly",
     {"--no-record", "--new-only"},
     2,
     "",
     true,
     "mirvale: --no-record cannot go with --new-only;",
     "--help"},
    {"UnknownOptionAfterAKnownOne", {"--list", "--lis"}, 2, "", true, "'--lis'", "--help"},
    {"AFlagWithAValue", {"--skip-existing=yes"}, 2, "", true, "'--skip-existing=yes'", "--help"},
    {"DeviceWithoutItsPath", {"--device"}, 2, "", true, "'--device'", "--help"},
    {"DeviceWithAnEmptyPath", {"--device=", "4"}, 2, "", true, "'--device'", "--help"},
    // --retries takes a whole number from 0 to 16.
    {"RetriesWithoutItsNumber", {"--retries"}, 2, "", true, "'--retries'", "--help"},
    {"RetriesWithAnEmptyNumber", {"--retries=", "4"}, 2, "", true, "'--retries'", "--help"},
    {"RetriesNotANumber", {"--retries", "four", "4"}, 2, "", true, "'four'", "--help"},
    {"RetriesNegative", {"--retries=-1", "4"}, 2, "", true, "'-1'", "--help"},
    {"RetriesAboveTheLimit", {"--retries", "17", "4"}, 2, "", true, "'17'", "--help"},
    {"RetriesFarAboveTheLimit", {"--retries", "99999999999", "4"}, 2, "", true, "'99999999999'", "--help"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, NoCamera, ::testing::ValuesIn(no_camera_cases),
                         [](const ::testing::TestParamInfo<NoCameraCase>& param) {
                             return std::string(param.param.name);
                         });

// The usage text names every argument, option and variable a user needs.
TEST(CommandLine, HelpNamesTheArgumentsOptionsAndVariables) {
    e2e::Run run;
    run.disk_text = empty_disk;
    run.args = {"--help"};
    e2e::Result r = e2e::execute(run);
    ASSERT_EQ(r.exit_status, 0);
    for (const char* text : {"SPEED",
                             "PORT",
                             "--help",
                             "--version",
                             "--device PATH",
                             "--retries N",
                             "--skip-existing",
                             "--list",
                             "--no-flow-control",
                             "--output-dir DIR",
                             "--subfolders PATTERN",
                             "--no-shot-time",
                             "--record FILE",
                             "--no-record",
                             "--new-only",
                             "--exec COMMAND",
                             "--report FILE",
                             "XDG_STATE_HOME",
                             "MIRVALE_FILE",
                             "MIRVALE_CAMERA_PATH",
                             "MIRVALE_SIZE",
                             "MIRVALE_TIME",
                             "MIRVALE_SERIAL1",
                             "MIRVALE_QUIET",
                             "current folder",
                             "Exit status"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// With --device the run goes through that device, even with no port
// variable set, and the trace names the device where it names the port.
TEST(CommandLine, DeviceOptionRunsThroughTheNamedDevice) {
    e2e::Run run;
    run.disk_text = empty_disk;
    run.program = "/bin/sh";
    run.args = {"-c",
                "device=$MIRVALE_SERIAL1; unset MIRVALE_SERIAL1; echo \"$device\" >device.txt; "
                "exec \"$0\" --device \"$device\" 3",
                e2e::mirvale()};
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    std::string device = r.files["device.txt"];
    ASSERT_EQ(device.substr(0, 9), "/dev/pts/") << device;
    device.pop_back();
    auto answers = e2e::model::answers_on_line(r.sent, e2e::model::run_shapes(2, {2}, 1), {});
    e2e::model::Program expected(answers, device);
    expected.run(3);
    EXPECT_EQ(e2e::model::difference(r.out, expected.out), "");
    EXPECT_EQ(e2e::model::difference(r.received, expected.line), "");
}

// --no-flow-control takes CRTSCTS off the line, where the camera sees it (and
// reports it, as it expects flow control), and changes nothing else: the
// trace, the bytes on the line and the pictures are those of a run with it.
TEST(CommandLine, NoFlowControlRunsTheLineWithoutRtsCts) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.args = {"4"};
    e2e::Result with = e2e::execute(run);
    run.args = {"--no-flow-control", "4"};
    e2e::Result without = e2e::execute(run);

    ASSERT_FALSE(with.timed_out || without.timed_out);
    EXPECT_EQ(with.exit_status, 0) << with.err;
    EXPECT_EQ(without.exit_status, 0) << without.err;
    EXPECT_TRUE(with.violations.empty()) << with.report();
    ASSERT_FALSE(without.violations.empty());
    for (const std::string& violation : without.violations)
        EXPECT_NE(violation.find("CRTSCTS (hardware flow control) is not set"), std::string::npos)
            << violation;
    EXPECT_EQ(e2e::model::difference(without.out, with.out), "");
    EXPECT_EQ(e2e::model::difference(without.received, with.received), "");
    EXPECT_TRUE(without.files == with.files);
    EXPECT_EQ(with.files.size(), 4u);
}

// While one run holds the port a second one must not open it: it says so,
// and the first run's exchange is untouched.
TEST(Connection, SecondRunOnABusyPortFailsToOpen) {
    e2e::Run run;
    run.disk_text = empty_disk;
    run.program = "/bin/sh";
    run.args = {
        "-c",
        "\"$0\" & first=$!; sleep 1; \"$0\" >second.out 2>second.err; echo $? >second.status; wait $first",
        e2e::mirvale()};
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_EQ(r.files["second.out"], "serial1\ncannot open serial1");
    EXPECT_EQ(r.files["second.status"], "255\n");
    const std::string& err = r.files["second.err"];
    expect_one_line(err);
    // The device (the camera's pseudo-terminal) and why it did not open.
    EXPECT_NE(err.find("serial1"), std::string::npos) << err;
    EXPECT_NE(err.find("/dev/pts/"), std::string::npos) << err;
    EXPECT_TRUE(err.find("busy") != std::string::npos || err.find("another program") != std::string::npos)
        << err;

    // The first run went through as if alone.
    auto answers = e2e::model::answers_on_line(r.sent, e2e::model::run_shapes(2, {2}, 1), {});
    e2e::model::Program expected(answers, "serial1");
    expected.run(4);
    EXPECT_EQ(e2e::model::difference(r.out, expected.out), "");
    EXPECT_EQ(e2e::model::difference(r.received, expected.line), "");
}

}  // namespace
