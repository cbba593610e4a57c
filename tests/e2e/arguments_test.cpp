// The command line and the connection, end to end: which port and starting
// speed each set of arguments gives, and every way a run ends before the
// speed negotiation (help text, a port that does not open, a camera that
// does not greet).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// -------------------------------------------------------------- complete runs

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int port;         // the port the arguments choose
    int start_index;  // the starting speed index they give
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
}

const ArgumentCase argument_cases[] = {
    {"NoArguments", {}, 1, 4},
    {"SpeedTwoAlone", {"2"}, 1, 2},
    {"SpeedNineIsFourPortThree", {"9", "3"}, 3, 4},
    {"OnlyFirstCharactersCountAndAThirdIsIgnored", {"1", "4x", "0"}, 4, 1},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Arguments, ::testing::ValuesIn(argument_cases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& param) {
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
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n') << r.err;
        EXPECT_NE(r.err.find(c.error_detail), std::string::npos) << r.err;
    }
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

const EarlyExitCase early_exit_cases[] = {
    {"PortFiveGivesTheHelpText", {"0", "5"}, {}, {}, help, false, nullptr, 0},
    {"EmptyPortArgumentGivesTheHelpText", {"3", ""}, {}, {}, help, false, nullptr, 0},
    // The camera is on serial1; serial2 points nowhere.
    {"MissingDeviceNamesTheChosenPort",
     {"0", "2"},
     {},
     {{"MIRVALE_SERIAL2", missing_device}},
     cannot_open_serial2,
     false,
     missing_device,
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
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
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
