// SPDX-License-Identifier: MIT
// Reading and writing frames on a real pseudo-terminal: the raw reader, which
// takes the next 300 bytes as they come (the checked reader on top of it is
// tested in checked_reader_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "link/frame.h"
#include "link/serial_port.h"
#include "pty_peer.h"

namespace {

// Bytes step by 7, so from 'a' they run 97, 104, 111 and on, wrapping at 256. As 7 and 256 share
// no factor, no value repeats within 256 bytes, and a lost, doubled or swapped piece shows up in a
// comparison.
std::string pattern(size_t size, char first) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i * 7);
    return bytes;
}

// Copies the whole buffer whatever the read returned, so a test can check the bytes past a short
// read too. The explicit length keeps zero bytes in the text.
std::string frame_text() { return std::string(reinterpret_cast<char*>(raw_data), frame_size); }

class FrameReader : public ::testing::Test {
protected:
    pty_peer peer;
    // Hands back what the read printed and puts its return value in `*result`, since the time-out
    // shows in both.
    std::string run_captured(int* result) {
        testing::internal::CaptureStdout();
        *result = readpack(raw_data, frame_size);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(FrameReader, AssemblesAFrameThatArrivesInPieces) {
    std::string frame = pattern(300, 'a');
    std::thread sender([&] {
        // Offset and length of each piece: 100 + 150 + 50 = 300. The sending needs its own thread
        // because the read blocks until the last piece is in.
        for (auto [at, size] : {std::pair{0, 100}, {100, 150}, {250, 50}}) {
            peer.write_bytes(frame.substr(at, size));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    int result = 0;
    std::string out = run_captured(&result);
    sender.join();
    EXPECT_EQ(300, result);
    EXPECT_EQ(frame, frame_text());
    EXPECT_EQ("", out);
}

TEST_F(FrameReader, LeavesTheBytesOfTheNextFrameWaiting) {
    std::string bytes = pattern(450, 'k');
    peer.write_bytes(bytes);
    // Lets all 450 bytes queue up first, so that a read asking for more than its 300 would really
    // get them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int result = 0;
    run_captured(&result);
    EXPECT_EQ(300, result);
    EXPECT_EQ(bytes.substr(0, 300), frame_text());
    std::string rest = pattern(150, 'q');
    peer.write_bytes(rest);
    run_captured(&result);
    EXPECT_EQ(300, result);
    // 150 bytes left over from the first write and 150 new ones make up the second frame.
    EXPECT_EQ(bytes.substr(300) + rest, frame_text());
}

TEST_F(FrameReader, TimeOutKeepsWhatArrivedAndTheOldRest) {
    // A known fill shows which bytes the read left alone: 120 arrive, so the last 180 must still
    // be 0x5A.
    std::memset(raw_data, 0x5A, frame_size);
    std::string part = pattern(120, 'x');
    peer.write_bytes(part);
    // Starts at -1 so that the expected 0 can only come from the read.
    int result = -1;
    std::string out = run_captured(&result);
    EXPECT_EQ(0, result);
    EXPECT_EQ("\nTimeout expired - maybe camera isn't connected to serial1!!!", out);
    EXPECT_EQ(part + std::string(180, '\x5A'), frame_text());
}

// A silence as long as the time-out ends the read, however long the port
// would still wait for the rest of a frame at a slow rate: what comes after
// it begins the next frame.
TEST_F(FrameReader, ASilenceOfTheTimeOutEndsTheReadAtASlowRateToo) {
    serial.SetDataRate(rate_9600);
    serial.SetTimeout(200000);
    std::memset(raw_data, 0x5A, frame_size);
    std::string first = pattern(54, 'p');
    std::string next = pattern(300, 'n');
    std::thread sender([&] {
        peer.write_bytes(first);
        // 350 ms outlasts the 200000 microsecond time-out, so the first read is over before `next`
        // is written.
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        peer.write_bytes(next);
    });
    int result = -1;
    std::string out = run_captured(&result);
    EXPECT_EQ(0, result);
    EXPECT_EQ("\nTimeout expired - maybe camera isn't connected to serial1!!!", out);
    EXPECT_EQ(first + std::string(246, '\x5A'), frame_text());
    // Starts while the sender still sleeps, with about 150 ms of its pause left, which is within
    // the 200 ms time-out. Hence the join comes only afterwards.
    run_captured(&result);
    sender.join();
    EXPECT_EQ(300, result);
    EXPECT_EQ(next, frame_text());
}

TEST_F(FrameReader, AVanishedCameraEndsTheReadAtOnce) {
    peer.write_bytes(pattern(10, 'v'));
    peer.hang_up();
    // Far longer than any busy machine delays the read's end: a read that
    // waits its time-out out for a device that is gone fails at once.
    serial.SetTimeout(30000000);
    auto start = std::chrono::steady_clock::now();
    int result = -1;
    std::string out = run_captured(&result);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(0, result);
    EXPECT_NE(std::string::npos, out.find("Timeout expired"));
    // 10 seconds lies well below the 30 second time-out, so only a read that notices the hang-up
    // passes.
    EXPECT_LT(waited, std::chrono::seconds(10)) << "waited for a device that is gone";
}

// An empty handler is needed: SIGALRM's default action would end the process, and an ignored
// signal would not interrupt poll.
void ignore_alarm(int) {}

TEST_F(FrameReader, ASignalDoesNotCutTheWaitShort) {
    struct sigaction action {};
    action.sa_handler = ignore_alarm;  // no SA_RESTART: poll sees EINTR
    sigaction(SIGALRM, &action, nullptr);
    serial.SetTimeout(2000000);
    std::string frame = pattern(300, 's');
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        peer.write_bytes(frame);
    });
    // Fires once, 100 ms in, while the frame comes at 400 ms and the time-out is 2 s. A read that
    // took the interruption for a time-out would return 0 here.
    ualarm(100000, 0);
    int result = 0;
    run_captured(&result);
    sender.join();
    EXPECT_EQ(300, result);
    EXPECT_EQ(frame, frame_text());
}

class FrameWriter : public ::testing::Test {
protected:
    pty_peer peer;
};

TEST_F(FrameWriter, AcknowledgementCarriesTheCounterAndWrapsWithIt) {
    // 256 becomes 0 in the cast, the same value that `value & 0xFF` gives below.
    for (int value : {0, 0x37, 255, 256}) {
        count = static_cast<unsigned char>(value);
        send_ack();
        std::string frame = peer.read_bytes(frame_size);
        // Stops the test before a short frame is indexed.
        ASSERT_EQ(300u, frame.size());
        const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
        EXPECT_EQ(value & 0xFF, bytes[1]);
        EXPECT_EQ(0x03, bytes[2]);
        EXPECT_EQ(0x04, bytes[3]);
        EXPECT_EQ(0x01, bytes[5]);
        EXPECT_TRUE(frame_is_intact(bytes));
    }
    // Fixed CRC bytes for counter 0 pin the checksum itself: the loop above relies on
    // `frame_is_intact`, which would not notice a mistake it shared with the writer.
    count = 0;
    send_ack();
    std::string frame = peer.read_bytes(frame_size);
    EXPECT_EQ('\xB9', frame[297]);
    EXPECT_EQ('\xA4', frame[298]);
}

TEST(PortBeforeOpen, WriteDoesNothing) {
    // Never opened, so both calls must return 0 at once instead of failing or blocking.
    BSerialPort port;
    const unsigned char closing[] = {0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(0, port.Write(closing, sizeof closing));
    EXPECT_EQ(0, port.WaitForInput());
}

}  // namespace
