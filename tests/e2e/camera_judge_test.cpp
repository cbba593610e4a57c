// SPDX-License-Identifier: MIT
// The simulated camera against a scripted stand-in for mirvale: it must stay
// silent about a correct exchange, name each mistake a program could make,
// and deliver the faults it is asked for.  Other e2e tests rely on both.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/frame_format.h"
#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"

namespace {

using namespace e2e::bytes;
using Steps = std::vector<std::string>;

std::string send(const std::string& bytes) { return "send:" + to_hex(bytes); }

Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string one = from_hex("00");

// Greeting read and acknowledged, one speed attempt at index `index`.
Steps opening(int index = 0) {
    return {send(wakeup()),
            "read:600",
            send(program_ack(0)),
            "speed:" + std::to_string(index),
            send(speed_attempt(index)),
            "read:600",
            send(program_ack(0x37))};
}

Steps request(const std::string& frame, std::uint8_t seq) {
    return {send(frame), "read:600", send(program_ack(seq))};
}

const std::string root_handle = handle("01000000");
const std::string file_path = std::string(root_path) + "\\CTG_0001\\AUT_0001.JPG";

struct JudgeCase {
    const char* name;
    Steps steps;
    std::vector<std::string> expected;  // substrings, one violation each; empty: clean
    std::vector<std::string> peer_options = {};
    std::vector<std::string> camera_options = {};
};

void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

class CameraJudges : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(CameraJudges, ReportsExactlyTheMistakesMade) {
    const JudgeCase& c = GetParam();
    e2e::Run run;
    run.program = e2e::scripted_peer();
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000\n";
    run.camera = c.camera_options;
    run.args = c.peer_options;
    run.args.insert(run.args.end(), c.steps.begin(), c.steps.end());
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.violations.size(), c.expected.size()) << r.report();
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_NE(r.violations[i].find(c.expected[i]), std::string::npos) << r.violations[i];
}

std::string with_bad_crc(std::string frame) {
    frame[298] = static_cast<char>(frame[298] ^ 0x01);
    return frame;
}

std::string ping_with_sequence() {
    return frame(from_hex("00 10 0C 00 00 00 00 00 31 00 01 60 0C 00 00 00 01"));
}

const JudgeCase judge_cases[] = {
    {"CleanExchange", opening() + request(unknown1(1), 1) + Steps{send(closing())}, {}},
    {"CleanExchangeAt115200", opening(4) + request(unknown1(1), 1) + Steps{send(closing())}, {}},
    {"WrongMessageSequence",
     opening() + request(unknown1(2), 2) + Steps{send(closing())},
     {"request unknown1: message sequence 2, expected 1"}},
    {"WrongAcknowledgementSequence",
     opening() + request(unknown1(1), 5) + Steps{send(closing())},
     {"acknowledgement of the answer to unknown1 seq=1: frame byte 1 (sequence byte): 05, expected 01"}},
    {"RequestBeforeAcknowledgement",
     opening() + Steps{send(unknown1(1)), "read:600"} + request(getdisk(2), 2) + Steps{send(closing())},
     {"request getdisk seq=2 before the answer to unknown1 seq=1 was acknowledged"}},
    {"NoClosingSequence",
     opening() + request(unknown1(1), 1),
     {"the line ended without the closing sequence"}},
    {"HandleNeverGivenOut",
     opening() + request(prepdirdl(1, handle("09000000")), 1) + Steps{send(closing())},
     {"prepdirdl seq=1: handle 09000000 was never given out"}},
    {"SecondOpenWhileOpen",
     opening() + request(namefordir(1, root_path), 1) + request(namefordir(2, root_path), 2) +
         request(forgetd(3, handle("02000000")), 3) + request(forgetd(4, root_handle), 4) +
         Steps{send(closing())},
     {"namefordir seq=2 while handle 01000000 (REMOVABLE_1:\\DC97) is still open"}},
    {"OpenHandleAtClosing",
     opening() + request(namefordir(1, root_path), 1) + Steps{send(closing())},
     {"closing sequence while handle 01000000 (REMOVABLE_1:\\DC97) is still open"}},
    {"WrongChunkLength",
     opening() + request(nameforfile(1, file_path), 1) + request(prepfdl(2, root_handle), 2) +
         request(chunk(3, root_handle, 9000), 3) + request(forgetf(4, root_handle), 4) +
         Steps{send(closing())},
     {"chunk seq=3: chunk length 9000, expected 9308"}},
    {"ChunkRequestsOfOneFileShareTheirSequence",
     opening() + request(nameforfile(1, file_path), 1) + request(prepfdl(2, root_handle), 2) +
         request(chunk(3, root_handle, 9308), 3) + request(chunk(4, root_handle, 9308), 4) +
         request(forgetf(5, root_handle), 5) + Steps{send(closing())},
     {"request chunk: message sequence 4, expected 3"}},
    {"BadCrc",
     opening() + request(with_bad_crc(unknown1(1)), 1) + Steps{send(closing())},
     {"request unknown1 seq=1: CRC"}},
    {"PingWithASequence",
     Steps{send(wakeup()), "read:600", send(program_ack(0)),
           send(from_hex("00 42 00 53") + ping_with_sequence()), "read:600", send(program_ack(0x37)),
           send(closing())},
     {"ping: frame byte 17 (fill)"}},
    {"SpeedAttemptBeforeGreetingAcknowledged",
     Steps{send(wakeup()), "read:600", send(speed_attempt(0)), "read:600", send(program_ack(0x37)),
           send(closing())},
     {"speed attempt before the greeting was acknowledged"}},
    // A field the protocol does not examine excuses nothing: the greeting
    // with a wrong CRC is still the greeting, and wants its acknowledgement.
    // A greeting frame that never came does excuse it.
    {"UnexaminedFieldExcusesNoAcknowledgement",
     Steps{send(wakeup()), "read:600", send(speed_attempt(0)), "read:600", send(program_ack(0x37)),
           send(closing())},
     {"speed attempt before the greeting was acknowledged"},
     {},
     {"--fault", "greeting1:crc", "--fault", "greeting2:marker"}},
    {"LostGreetingFrameExcusesTheAcknowledgement",
     Steps{send(wakeup()), "read:600:1500", send(speed_attempt(0)), "read:600", send(program_ack(0x37)),
           send(closing())},
     {},
     {},
     {"--fault", "greeting2:drop"}},
    {"SwitchWithoutFollowingOnThePort",
     Steps{send(wakeup()), "read:600", send(program_ack(0)), send(speed_attempt(4)), "read:600:1500",
           send(closing())},
     {"line settings after the switch to index 4: output speed 9600 bps, expected 115200 bps",
      "line settings after the switch to index 4: input speed 9600 bps"}},
    {"NoHardwareFlowControl",
     opening() + Steps{send(closing())},
     {"line settings at the wake-up: CRTSCTS (hardware flow control) is not set",
      "line settings after the switch to index 0: CRTSCTS"},
     {"--no-crtscts"}},
    {"StrayBytes", opening() + Steps{send(from_hex("7F 7E")), send(closing())}, {"unexpected bytes 7F 7E"}},
    // After a wrong ping answer the program may try the next speed or go on.
    {"WrongPingAnswerMayBeRetriedBelow",
     Steps{send(wakeup()), "read:600", send(program_ack(0)), "speed:1", send(speed_attempt(1)), "read:600",
           "speed:0", send(speed_attempt(0)), "read:600", send(program_ack(0x37)), send(closing())},
     {},
     {},
     {"--ping-byte9", "08"}},
    {"WrongPingAnswerMayBeTaken",
     opening(1) + request(unknown1(1), 1) + Steps{send(closing())},
     {},
     {},
     {"--ping-byte9", "08"}},
    {"CorrectPingAnswerMustBeAcknowledged",
     Steps{send(wakeup()), "read:600", send(program_ack(0)), "speed:1", send(speed_attempt(1)), "read:600",
           "speed:0", send(speed_attempt(0)), "read:600", send(program_ack(0x37)), send(closing())},
     {"speed attempt before the ping answer was acknowledged"}},
};

INSTANTIATE_TEST_SUITE_P(Mistakes, CameraJudges, ::testing::ValuesIn(judge_cases),
                         [](const ::testing::TestParamInfo<JudgeCase>& param) {
                             return std::string(param.param.name);
                         });

// A noisy line.  The camera knows what its noise damaged: what a program
// may do after a damaged answer (no acknowledgement, a second open, a second
// release, a handle it never learnt left open) is excused there, and the
// same steps on a clean line are violations.
TEST(CameraJudgesANoisyLine, ExcusesTheRecoveryFromADamagedAnswer) {
    const std::string second = handle("02000000");
    Steps steps = Steps{send(wakeup()),         "read:600", send(program_ack(0)), "speed:0",
                        send(speed_attempt(0)), "read:600"} +
                  Steps{send(namefordir(1, root_path)),
                        "read:600",
                        send(namefordir(2, root_path)),
                        "read:600",
                        send(forgetd(3, second)),
                        "read:600",
                        send(forgetd(4, second)),
                        "read:600",
                        send(closing())};
    e2e::Run run;
    run.program = e2e::scripted_peer();
    run.args = steps;
    e2e::Result clean = e2e::execute(run);
    run.camera = {"--noise", "bit=0.01", "--noise-seed", "4"};
    e2e::Result noisy = e2e::execute(run);

    ASSERT_EQ(clean.exit_status, 0) << clean.err;
    ASSERT_EQ(noisy.exit_status, 0) << noisy.err;
    const std::vector<std::string> excusable = {
        "request namefordir seq=1 before the ping answer was acknowledged",
        "namefordir seq=2 while handle 01000000 (REMOVABLE_1:\\DC97) is still open",
        "forgetd seq=4: handle 02000000 was already released",
        "closing sequence while handle 01000000 (REMOVABLE_1:\\DC97) is still open",
    };
    EXPECT_TRUE(noisy.violations.empty()) << noisy.report();
    ASSERT_GE(clean.violations.size(), excusable.size()) << clean.report();
    for (const std::string& text : excusable) {
        bool violated = false;
        for (const std::string& v : clean.violations)
            violated = violated || v.find(text) != std::string::npos;
        EXPECT_TRUE(violated) << text << "\n" << clean.report();
        if (text.find("acknowledged") != std::string::npos) continue;  // a damaged answer needs none
        bool excused = false;
        for (const std::string& e : noisy.events_starting("excused: "))
            excused = excused || e.find(text) != std::string::npos;
        EXPECT_TRUE(excused) << text;
    }
    // The greeting stays clean; what followed was damaged.
    ASSERT_EQ(noisy.sent.substr(0, 600), clean.sent.substr(0, 600));
    EXPECT_NE(noisy.sent.substr(600), clean.sent.substr(600));
    EXPECT_FALSE(noisy.events_starting("noise to-program byte=").empty());
}

// The other way: on a line whose noise reaches the camera, a request that
// arrives damaged is never answered, excused when the noise did it and a
// violation when the program sent it so.
TEST(CameraJudgesANoisyLine, NeverAnswersADamagedRequest) {
    e2e::Run run;
    run.program = e2e::scripted_peer();
    run.args = opening() + Steps{send(with_bad_crc(unknown1(1))), "read:600:1500", send(closing())};
    run.camera = {"--noise", "drop=1e-12", "--noise-to-camera"};
    e2e::Result sent_damaged = e2e::execute(run);
    ASSERT_EQ(sent_damaged.exit_status, 0) << sent_damaged.err;
    EXPECT_EQ(sent_damaged.sent.size(), 1200u);  // the greeting and the ping answer only
    ASSERT_EQ(sent_damaged.violations.size(), 1u) << sent_damaged.report();
    EXPECT_NE(sent_damaged.violations[0].find("damaged frame"), std::string::npos) << sent_damaged.report();

    // Every frame damaged on its way: the camera answers none of them after
    // the greeting, and judges nothing it cannot tell from the noise.
    run.args = opening() + request(unknown1(1), 1) + Steps{send(closing())};
    run.camera = {"--noise", "bit=0.01", "--noise-to-camera", "--noise-seed", "2"};
    e2e::Result noisy = e2e::execute(run);
    ASSERT_EQ(noisy.exit_status, 0) << noisy.err;
    EXPECT_EQ(noisy.sent.size(), 600u);
    EXPECT_TRUE(noisy.violations.empty()) << noisy.report();
    EXPECT_FALSE(noisy.events_starting("excused: damaged frame").empty());
    EXPECT_FALSE(noisy.events_starting("noise to-camera byte=").empty());
}

// A request that the noise damaged is never answered, and the program's
// next request counts it in its message sequence, although the camera never
// saw it and a whole acknowledgement came between: excused, as a sequence
// the program's own damage explains is not.
TEST(CameraJudgesANoisyLine, ExcusesTheSequenceOfARequestLostToTheNoise) {
    e2e::Run run;
    run.program = e2e::scripted_peer();
    run.args = opening() + Steps{send(unknown1(1)), "read:600:1500", send(program_ack(1))} +
               request(unknown1(2), 2) + Steps{send(closing())};
    // Seed 18 flips one bit of the first request, and nothing else.
    run.camera = {"--noise", "bit=2e-4", "--noise-to-camera", "--noise-seed", "18"};
    e2e::Result r = e2e::execute(run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.events_starting("noise to-camera byte=").size(), 1u) << r.report();
    EXPECT_EQ(r.events_starting("excused: damaged frame").size(), 1u) << r.report();
    EXPECT_FALSE(r.has_event("request unknown1 seq=1"));
    EXPECT_TRUE(r.has_event("request unknown1 seq=2"));
    EXPECT_TRUE(r.violations.empty()) << r.report();
}

// Faults seen from the program's side of the line.
std::string camera_ack() { return frame(from_hex("37 03 04 00 01 00 00 00")); }

e2e::Result greeting_with_fault(const std::string& fault, const Steps& steps) {
    e2e::Run run;
    run.program = e2e::scripted_peer();
    run.camera = {"--fault", fault};
    run.args = Steps{send(wakeup())} + steps + Steps{send(closing())};
    return e2e::execute(run);
}

TEST(CameraFaults, CutSendsTheFirstBytesOnly) {
    e2e::Result r = greeting_with_fault("greeting2:cut=120", {"read:300", "read:300:1500"});
    EXPECT_EQ(r.out, "read 300\nread 120\n");
    EXPECT_EQ(r.sent.substr(300), camera_ack().substr(0, 120));
}

TEST(CameraFaults, DropLeavesTheFrameOut) {
    e2e::Result r = greeting_with_fault("greeting1:drop", {"read:300", "read:300:1500"});
    EXPECT_EQ(r.out, "read 300\nread 0\n");
    EXPECT_TRUE(r.sent == camera_ack());
}

TEST(CameraFaults, LateComesAfterTheProgramsTimeOut) {
    e2e::Result r = greeting_with_fault("greeting1:late", {"read:300:5000", "read:600:3000"});
    EXPECT_EQ(r.out, "read 0\nread 600\n");
}

TEST(CameraFaults, ContentFaultsChangeOnlyTheirBytes) {
    e2e::Result r = greeting_with_fault("greeting1:crc", {"read:600"});
    ASSERT_EQ(r.sent.size(), 600u);
    std::string damaged = r.sent.substr(0, 300);
    EXPECT_FALSE(frame_is_intact(reinterpret_cast<const unsigned char*>(damaged.data())));
    damaged[297] = static_cast<char>(damaged[297] ^ 0xFF);
    damaged[298] = static_cast<char>(damaged[298] ^ 0xFF);
    EXPECT_TRUE(frame_is_intact(reinterpret_cast<const unsigned char*>(damaged.data())));

    e2e::Result body = greeting_with_fault("greeting1:body=400", {"read:600"});
    ASSERT_EQ(body.sent.size(), 600u);
    EXPECT_EQ(to_hex(body.sent.substr(3, 2)), "90 01");
    EXPECT_TRUE(frame_is_intact(reinterpret_cast<const unsigned char*>(body.sent.data())));

    e2e::Result marker = greeting_with_fault("greeting1:marker", {"read:600"});
    ASSERT_EQ(marker.sent.size(), 600u);
    EXPECT_EQ(to_hex(marker.sent.substr(0, 1) + marker.sent.substr(299, 1)), "3F 3E");
}

TEST(CameraFaults, GlueAndSplitKeepTheBytesInOrder) {
    for (const char* fault : {"greeting1:glue", "greeting1:split=100,150,50", "greeting1:bytes"}) {
        e2e::Result plain = greeting_with_fault("greeting2:delay=0", {"read:600"});
        e2e::Result r = greeting_with_fault(fault, {"read:600"});
        EXPECT_EQ(r.out, "read 600\n") << fault;
        EXPECT_TRUE(r.sent == plain.sent) << fault;
    }
}

// One byte more or fewer: the frame comes with frame byte 150 twice or
// without it, everything else in order, and the next frame follows intact.
TEST(CameraFaults, MoreAndFewerShiftTheRestOfTheFrame) {
    e2e::Result plain = greeting_with_fault("greeting2:delay=0", {"read:600"});
    ASSERT_EQ(plain.sent.size(), 600u);
    struct Case {
        const char* fault;
        std::string sent;
    };
    const Case cases[] = {
        {"greeting1:more", plain.sent.substr(0, 151) + plain.sent.substr(150)},
        {"greeting1:fewer", plain.sent.substr(0, 150) + plain.sent.substr(151)},
    };
    for (const Case& c : cases) {
        e2e::Result r = greeting_with_fault(c.fault, {"read:" + std::to_string(c.sent.size())});
        EXPECT_TRUE(r.sent == c.sent) << c.fault << ": " << to_hex(r.sent.substr(140, 20));
        EXPECT_TRUE(r.has_event(std::string("fault greeting1 ") + (c.fault + 10))) << c.fault;
    }
}

// The kernel wakes the terminal's reader when the camera closes its side,
// and hangs the terminal up only after that: a write in between still
// goes through.  The peer waits for the hang-up before the send that must
// fail, however long a busy machine takes to finish it.
TEST(CameraFaults, VanishClosesTheLineAndKeepsTheProgramsStatus) {
    e2e::Result r = greeting_with_fault("greeting1:vanish", {"read:300:1500", "hangup:20000"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "read 0\nsend failed\n");
    EXPECT_TRUE(r.has_event("vanished"));
    EXPECT_TRUE(r.sent.empty());
}

// Serving a terminal that nobody uses (a guest that never booted), the
// camera gives up after --wakeup-within, says so, and ends with status 1.
TEST(CameraServeMode, GivesUpWhenNoWakeUpComes) {
    // Named for this process: the suite of another build may run the same
    // case at the same time.
    std::string events = testing::TempDir() + "camera-no-wakeup-events-" + std::to_string(getpid()) + ".txt";
    std::string command = "timeout 20 " + e2e::camera() + " --wakeup-within 1 --events " + events +
                          " --log /dev/null > /dev/null";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 10);
    std::string log = e2e::read_file(events);
    std::remove(events.c_str());
    EXPECT_NE(log.find("no wake-up within 1 s\n"), std::string::npos) << log;
}

}  // namespace
