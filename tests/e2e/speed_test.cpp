// SPDX-License-Identifier: MIT
// The speed negotiation, end to end: from the starting index down, one
// attempt per speed until the camera answers the ping, and what the
// attempts put on the line and in the trace.  The camera answers a ping
// only when the port's data rate equals its own, so an answer shows that
// the port followed the switch; it answers the requests after the
// negotiation only at its speed, so a complete main sequence shows that the
// port stayed at the speed that answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/line_model.h"

namespace {

using namespace e2e::bytes;
using e2e::model::improper_ping_answer;

const std::string timed_out = e2e::model::timeout_message("serial1");

std::string attempt_lines(int index) {
    return "\nTrying speed " + std::to_string(index) + "\nPinging speed ";
}
std::string ping_count(int count) { return "\nPing count = " + std::to_string(count); }

struct SpeedCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> camera;
    std::vector<std::string> faults;
    std::vector<int> ping_frames;   // frames the camera sends for each attempt, from the starting index down
    std::string negotiation_trace;  // standard output from the first attempt up to the first request
    std::string negotiation_line;   // what the attempts write, up to the first request
    std::vector<std::string> unanswered;  // the camera's "ping unanswered" events, in order
};

void PrintTo(const SpeedCase& c, std::ostream* out) { *out << c.name; }

class SpeedNegotiation : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedNegotiation, TriesEachSpeedDownwardsUntilThePingIsAnswered) {
    const SpeedCase& c = GetParam();
    e2e::Run run;
    run.disk_text = "# no sub-folders\n";
    run.args = c.args;
    run.camera = c.camera;
    run.faults = c.faults;
    run.timeout_seconds = 90;
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.events_starting("fault-unused").empty());
    EXPECT_EQ(r.events_starting("ping unanswered"), c.unanswered);

    // Between the greeting and the first request: the attempts, and then
    // the first request with message sequence 1, acknowledged with 1.
    const std::string greeting = r.sent.substr(0, 300);
    const std::string trace_start = "serial1\nRead BSerial  n=300\n" + greeting;
    EXPECT_EQ(r.out.substr(0, trace_start.size() + c.negotiation_trace.size() + 12),
              trace_start + c.negotiation_trace + "\nSendUnknown");
    const std::string line_start = wakeup() + program_ack(0) + c.negotiation_line + unknown1(1);
    EXPECT_EQ(to_hex(r.received.substr(0, line_start.size())), to_hex(line_start));
    EXPECT_EQ(to_hex(r.received.substr(line_start.size(), 300)), to_hex(program_ack(1)));

    // The whole run, byte for byte.
    auto answers = e2e::model::answers_on_line(r.sent, e2e::model::run_shapes(2, c.ping_frames, 1), c.faults);
    e2e::model::Program expected(answers, "serial1");
    expected.run(c.args.empty() ? 4 : c.args[0][0] - '0');
    EXPECT_EQ(e2e::model::difference(r.out, expected.out), "");
    EXPECT_EQ(e2e::model::difference(r.received, expected.line), "");
}

const SpeedCase speed_cases[] = {
    {"AnswerAt115200FromIndexFour",
     {"4"},
     {},
     {},
     {2},
     attempt_lines(4) + ping_count(55),
     speed_attempt(4) + program_ack(0x37),
     {}},
    // The switch command to 9600 goes out although the port is at 9600 already.
    {"IndexZero",
     {"0"},
     {},
     {},
     {2},
     attempt_lines(0) + ping_count(55),
     speed_attempt(0) + program_ack(0x37),
     {}},
    {"CameraOnlyAt38400",
     {},
     {"--speeds", "2"},
     {},
     {0, 0, 2},
     attempt_lines(4) + timed_out + attempt_lines(3) + timed_out + attempt_lines(2) + ping_count(55),
     speed_attempt(4) + speed_attempt(3) + speed_attempt(2) + program_ack(0x37),
     {"ping unanswered: line at 115200 bps, camera at 9600 bps",
      "ping unanswered: line at 57600 bps, camera at 9600 bps"}},
    // Down to index 0, where the camera's answer is lost too; the run goes
    // on at 9600 bps, where the camera stayed, with the count it had.
    {"NoPingAnswered",
     {"2"},
     {"--speeds", "none"},
     {"ping1#*:drop", "ping2#*:drop"},
     {0, 0, 2},
     attempt_lines(2) + timed_out + attempt_lines(1) + timed_out + attempt_lines(0) + timed_out,
     speed_attempt(2) + speed_attempt(1) + speed_attempt(0),
     {"ping unanswered: line at 38400 bps, camera at 9600 bps",
      "ping unanswered: line at 19200 bps, camera at 9600 bps"}},
    // The first frame of the answer comes, its acknowledgement frame never.
    {"SecondPingFrameNeverComes",
     {},
     {},
     {"ping2#1:drop"},
     {2, 2},
     attempt_lines(4) + timed_out + attempt_lines(3) + ping_count(55),
     speed_attempt(4) + speed_attempt(3) + program_ack(0x37),
     {}},
    {"CameraSequence0x37",
     {},
     {"--camera-seq", "0x37"},
     {},
     {2},
     attempt_lines(4) + ping_count(55),
     speed_attempt(4) + program_ack(0x37),
     {}},
    {"CameraSequence200",
     {},
     {"--camera-seq", "200"},
     {},
     {2},
     attempt_lines(4) + ping_count(200),
     speed_attempt(4) + program_ack(200),
     {}},
    // Frame byte 9 is not 09: not the camera's answer; no acknowledgement,
    // next lower speed.
    {"WrongPingAnswer",
     {"1"},
     {"--ping-byte9", "0A"},
     {},
     {2, 2},
     attempt_lines(1) + improper_ping_answer + attempt_lines(0) + improper_ping_answer,
     speed_attempt(1) + speed_attempt(0),
     {}},
    // The same on a line that takes its time: the answer's second frame is
    // still arriving when the first is found wrong, at the last attempt as
    // well, and must not be read as the reply to the first request.
    {"WrongPingAnswerOnAPacedLine",
     {"1"},
     {"--ping-byte9", "0A", "--pace"},
     {},
     {2, 2},
     attempt_lines(1) + improper_ping_answer + attempt_lines(0) + improper_ping_answer,
     speed_attempt(1) + speed_attempt(0),
     {}},
    // The answer's second frame comes after the time-out, during the pause:
    // it is not the answer to the next attempt's ping.
    {"SecondPingFrameLate",
     {},
     {},
     {"ping2#1:late"},
     {2, 2},
     attempt_lines(4) + timed_out + attempt_lines(3) + ping_count(55),
     speed_attempt(4) + speed_attempt(3) + program_ack(0x37),
     {}},
    // The answer's second frame is not an acknowledgement frame (type 3).
    {"PingAcknowledgementOfAnotherType",
     {},
     {},
     {"ping2#1:type=0x10"},
     {2, 2},
     attempt_lines(4) + improper_ping_answer + attempt_lines(3) + ping_count(55),
     speed_attempt(4) + speed_attempt(3) + program_ack(0x37),
     {}},
};

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedNegotiation, ::testing::ValuesIn(speed_cases),
                         [](const ::testing::TestParamInfo<SpeedCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
