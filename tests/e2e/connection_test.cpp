// SPDX-License-Identifier: MIT
// Complete connections of mirvale with the simulated camera: what goes over
// the line, what the program prints, and what it leaves in its folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"

namespace {

using namespace e2e::bytes;

// The program's share of the line up to and including the root folder's
// release: steps 1 to 7 with sequence values 1 to 7 on root handle `h`.
std::string main_sequence(const std::string& h) {
    return exchange(unknown1(1), 1) + exchange(getdisk(2), 2) + exchange(usedisk(3), 3) +
           exchange(namefordir(4, root_path), 4) + exchange(prepdirdl(5, h), 5) + exchange(dirdl(6, h), 6) +
           exchange(forgetd(7, h), 7);
}

std::string greeting_and_speed(int index) {
    return wakeup() + program_ack(0) + speed_attempt(index) + program_ack(0x37);
}

const std::string folder_path = std::string(root_path) + "\\CTG_0001";
const std::string first_file_path = folder_path + "\\AUT_0001.JPG";

// The program's share of the line with a root of one folder CTG_0001 whose
// first file is AUT_0001.JPG, up to and including the first chunk request
// for that file, of `length` bytes.
std::string up_to_the_first_chunk(std::uint32_t length) {
    std::string root = handle("01000000"), folder = handle("02000000"), file = handle("03000000");
    return greeting_and_speed(4) + main_sequence(root) + exchange(namefordir(8, folder_path), 8) +
           exchange(prepdirdl(9, folder), 9) + exchange(dirdl(10, folder), 10) +
           exchange(forgetd(11, folder), 11) + exchange(nameforfile(12, first_file_path), 12) +
           exchange(prepfdl(13, file), 13) + chunk(14, file, length);
}

TEST(Connection, EmptyPictureFolderPutsExactlyTheMainSequenceOnTheLine) {
    e2e::Run run;
    run.disk_text = "# no sub-folders\n";
    run.camera = {"--handle", "010000FF"};
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    std::string expected = greeting_and_speed(4) + main_sequence(handle("010000FF")) + closing();
    EXPECT_EQ(to_hex(r.received), to_hex(expected));
    // Handle bytes print as signed values; an empty root lists two entries.
    EXPECT_NE(r.out.find("\nsectors = 1 0 0 -1"), std::string::npos);
    EXPECT_NE(r.out.find("\ndirent = 0"), std::string::npos);
    EXPECT_TRUE(r.files.empty());
}

TEST(Connection, SamplePicturesAreDownloadedUnderTheirTimestamps) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    const std::map<std::string, std::string> expected{
        {"aut_20030614-102133.jpg", e2e::sample("aut_0001.jpg")},
        {"aut_20030614-102502.jpg", e2e::sample("aut_0002.jpg")},
        {"aut_20030701-184410.jpg", e2e::sample("aut_0005.jpg")},
        {"thm_20030701-184411.jpg", e2e::sample("aut_0005_thumb.jpg")},
    };
    EXPECT_EQ(r.files.size(), expected.size());
    for (const auto& [name, content] : expected) {
        ASSERT_EQ(r.files.count(name), 1u) << name;
        EXPECT_TRUE(r.files.at(name) == content) << name;
    }
    // The trace begins with the port name and the first greeting frame, dumped unchanged.
    ASSERT_GE(r.sent.size(), 300u);
    EXPECT_EQ(r.out.substr(0, 7 + 21 + 300), "serial1\nRead BSerial  n=300\n" + r.sent.substr(0, 300));
    EXPECT_EQ(r.received.substr(0, 6 + 300), wakeup() + program_ack(0));
    EXPECT_EQ(r.received.substr(r.received.size() - 4), closing());
    EXPECT_EQ(r.events.back(), "end");
    EXPECT_EQ(r.events.end()[-2], "closing");
}

TEST(Connection, AFileOfTwoChunksAndOneByteIsAskedForInThreeChunks) {
    // 2 x 9308 + 1 bytes: chunk lengths 9308, 9308 and 1, all with one sequence value.
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=18617 timestamp=2004-02-29T23:59:58\n";
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    std::string file = handle("03000000");
    std::string expected = up_to_the_first_chunk(9308) + program_ack(14) +
                           exchange(chunk(14, file, 9308), 14) + exchange(chunk(14, file, 1), 14) +
                           exchange(forgetf(15, file), 15) + closing();
    EXPECT_EQ(to_hex(r.received), to_hex(expected));

    // Generated content: byte i is i mod 256, the timestamp at offset 50.
    std::string content(18617, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i & 0xFF);
    content.replace(50, 4, le32(1078099198));
    ASSERT_EQ(r.files.count("aut_20040229-235958.jpg"), 1u);
    EXPECT_TRUE(r.files.at("aut_20040229-235958.jpg") == content);
}

TEST(Connection, DirectoryTreeServesItsFilesAsTheyAre) {
    e2e::Run run;
    run.camera = {"--tree", e2e::fixture("tree")};
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    ASSERT_EQ(r.files.size(), 1u);
    ASSERT_EQ(r.files.count("aut_20090213-233130.jpg"), 1u);
    EXPECT_TRUE(r.files.at("aut_20090213-233130.jpg") ==
                e2e::read_file(e2e::fixture("tree/CTG_0100/AUT_0100.JPG")));
}

TEST(Connection, StartingIndexTwoNegotiatesOnceAt38400) {
    e2e::Run run;
    run.camera = {"--speeds", "2"};
    run.args = {"2"};
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The camera checks the line settings after the switch, 38400 bps included.
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_EQ(r.received.substr(0, 6 + 300 + 4 + 300 + 300), greeting_and_speed(2));
    EXPECT_EQ(r.events_starting("ping").size(), 1u);
    EXPECT_NE(r.out.find("\nTrying speed 2\nPinging speed \nPing count = 55"), std::string::npos);
}

TEST(Connection, UnansweredPingFallsBackOneSpeed) {
    // The camera cannot do 115200 bps: the ping there times out, 57600 answers.
    e2e::Run run;
    run.camera = {"--speeds", "0,1,2,3"};
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    std::string expected_start =
        wakeup() + program_ack(0) + speed_attempt(4) + speed_attempt(3) + program_ack(0x37) + unknown1(1);
    EXPECT_EQ(to_hex(r.received.substr(0, expected_start.size())), to_hex(expected_start));
    EXPECT_EQ(r.events_starting("ping unanswered").size(), 1u);
    EXPECT_NE(
        r.out.find(
            "\nTrying speed 4\nPinging speed \nTimeout expired - maybe camera isn't connected to serial1!!!"
            "\nTrying speed 3\nPinging speed \nPing count = 55"),
        std::string::npos);
}

TEST(Connection, SilentCameraEndsTheRunWithStatusMinusOne) {
    e2e::Run run;
    run.camera = {"--greetings", "0"};
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_EQ(
        r.out,
        "serial1\nTimeout expired - maybe camera isn't connected to serial1!!!\nSorry - cannot connect!");
    EXPECT_EQ(to_hex(r.received), to_hex(wakeup() + closing()));
}

// --- the length of a time-out -------------------------------------------------

// Where the camera falls silent, the line stays silent for the program's
// time-out (and a pause the program makes right after it), measured from the
// last byte on the line, either way, to the program's next byte.
struct Silence {
    const char* name;
    std::vector<std::string> camera;
    std::vector<std::string> faults;
    std::vector<std::string> args;
    std::string disk;
    std::string before;  // what the program wrote before the silence
    double pause_after;  // seconds the program waits after its time-out, on purpose
    int exit_status;
    friend void PrintTo(const Silence& s, std::ostream* os) { *os << s.name; }
};

e2e::Run camera_run(const std::vector<std::string>& camera, const std::vector<std::string>& faults,
                    const std::string& disk) {
    e2e::Run run;
    run.camera = camera;
    run.faults = faults;
    run.disk_text = disk;
    run.timeout_seconds = 60;
    return run;
}

const std::string one_file_disk = "folder CTG_0001\nfile AUT_0001.JPG size=600 timestamp=1000000000\n";

class TimeOutLength : public ::testing::TestWithParam<Silence> {};

TEST_P(TimeOutLength, IsFiveSecondsOfSilenceOnTheLine) {
    const Silence& c = GetParam();
    e2e::Run run = camera_run(c.camera, c.faults, c.disk);
    run.args = c.args;
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    ASSERT_EQ(to_hex(r.received.substr(0, c.before.size())), to_hex(c.before));

    // The program's first write after `before` ends the silence; the burst
    // before it, from either side, began it.
    std::size_t program_bytes = 0;
    std::size_t ends = 0;
    while (ends < r.timeline.size() && program_bytes < c.before.size()) {
        if (r.timeline[ends].from_program) program_bytes += r.timeline[ends].bytes;
        ++ends;
    }
    while (ends < r.timeline.size() && !r.timeline[ends].from_program) ++ends;
    ASSERT_EQ(program_bytes, c.before.size()) << "the program's write does not begin where expected";
    ASSERT_LT(ends, r.timeline.size()) << "the program wrote nothing after the silence";
    ASSERT_GT(ends, 0u);
    double silence = r.timeline[ends].seconds - r.timeline[ends - 1].seconds;
    RecordProperty("silence_seconds", std::to_string(silence));
    EXPECT_GE(silence - c.pause_after, 4.9) << silence << " s of silence";
    EXPECT_LT(silence - c.pause_after, 7.0) << silence << " s of silence";
}

INSTANTIATE_TEST_SUITE_P(
    Connection, TimeOutLength,
    ::testing::Values(
        Silence{"SilentCamera", {"--greetings", "0"}, {}, {}, "", wakeup(), 0, 255},
        Silence{"GreetingCutShort", {}, {"greeting1:cut=120", "greeting2:drop"}, {}, "", wakeup(), 0, 255},
        // The camera stays at 9600 bps: the ping at 19200 goes unanswered;
        // the next attempt begins a second after the time-out.
        Silence{"UnansweredSpeedPing",
                {"--speeds", "0"},
                {},
                {"1"},
                "",
                wakeup() + program_ack(0) + speed_attempt(1),
                1,
                0},
        Silence{"ChunkReplyCutShort",
                {},
                {"chunk#1/1:cut=100", "chunk#1/2:drop", "chunk#1/last:drop"},
                {},
                one_file_disk,
                up_to_the_first_chunk(600),
                0,
                1}),  // the picture is lost
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the port's own settings come back ------------------------------------------

// Before the program starts, the wrapper gives the port settings the program
// never uses (1200 bps, echo and line editing on, no hardware flow control,
// VMIN 7, VTIME 3) and keeps it open, so that it can read them back once the
// program has ended, however it ended.
struct Ending {
    const char* name;
    std::vector<std::string> camera;
    std::vector<std::string> faults;
    std::string disk;
    std::string meanwhile;  // shell commands run while the program runs ($pid)
    int exit_status;
    friend void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
};

std::string wrapper_script(const std::string& meanwhile) {
    return "exec 3<>\"$MIRVALE_SERIAL1\" || exit 99\n"
           "stty 1200 echo icanon -crtscts min 7 time 3 <&3 || exit 99\n"
           "before=$(stty -g <&3)\n"
           "{ stty -a; stty -g; } <&3 > settings.before\n"
           "listing=$(ls -A)\n"
           "\"$0\" \"$@\" 3<&- & pid=$!\n" +
           meanwhile +
           "wait $pid\n"
           "status=$?\n"
           "{ stty -a; stty -g; } <&3 > settings.after\n"
           "exit $status\n";
}

// Waits (at most 30 s) until `condition` holds or the program has ended,
// then sends it `signal`.
std::string when(const std::string& condition, const std::string& signal) {
    return "tries=0\n"
           "until " +
           condition +
           " || ! kill -0 $pid 2>/dev/null || [ $tries -gt 3000 ]; do\n"
           "  sleep 0.01; tries=$((tries+1))\n"
           "done\n"
           "kill -" +
           signal + " $pid\n";
}

class PortSettings : public ::testing::TestWithParam<Ending> {};

TEST_P(PortSettings, AreTheOnesTheProgramFound) {
    const Ending& c = GetParam();
    e2e::Run run = camera_run(c.camera, c.faults, c.disk);
    run.program = "/bin/sh";
    run.args = {"-c", wrapper_script(c.meanwhile), e2e::mirvale(), "4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_TRUE(r.has_event("closing"));

    ASSERT_EQ(r.files.count("settings.before"), 1u) << r.err;
    const std::string& before = r.files.at("settings.before");
    for (const char* part : {"speed 1200 baud", "min = 7", "time = 3", " icanon", " echo ", "-crtscts"})
        ASSERT_NE(before.find(part), std::string::npos) << part << " not set:\n" << before;
    ASSERT_EQ(r.files.count("settings.after"), 1u) << r.err;
    EXPECT_EQ(r.files.at("settings.after"), before);
}

INSTANTIATE_TEST_SUITE_P(Connection, PortSettings,
                         ::testing::Values(Ending{"CompleteRun", {}, {}, one_file_disk, "", 0},
                                           Ending{"NoGreeting", {"--greetings", "0"}, {}, "", "", 255},
                                           // The download's temporary file shows that the download runs.
                                           Ending{"SigintInADownload",
                                                  {},
                                                  {"chunk#1/1:delay=3000"},
                                                  one_file_disk,
                                                  when("[ \"$(ls -A)\" != \"$listing\" ]", "INT"),
                                                  130},
                                           // Once the program has set the port up, it waits for the greeting.
                                           Ending{"SigtermWhileWaitingForTheGreeting",
                                                  {"--greetings", "0"},
                                                  {},
                                                  "",
                                                  when("[ \"$(stty -g <&3)\" != \"$before\" ]", "TERM"),
                                                  143}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
