// Complete connections of mirvale with the simulated camera: what goes over
// the line, what the program prints, and what it leaves in its folder.
#include <gtest/gtest.h>

#include <string>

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
    std::string root = handle("01000000"), folder = handle("02000000"), file = handle("03000000");
    const std::string folder_path = std::string(root_path) + "\\CTG_0001";
    std::string expected = greeting_and_speed(4) + main_sequence(root) +
                           exchange(namefordir(8, folder_path), 8) + exchange(prepdirdl(9, folder), 9) +
                           exchange(dirdl(10, folder), 10) + exchange(forgetd(11, folder), 11) +
                           exchange(nameforfile(12, folder_path + "\\AUT_0001.JPG"), 12) +
                           exchange(prepfdl(13, file), 13) + exchange(chunk(14, file, 9308), 14) +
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

}  // namespace
