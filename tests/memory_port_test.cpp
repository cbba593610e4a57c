// SPDX-License-Identifier: MIT
// The port over a script in memory: what the frame reader sees through it,
// and what it records.  Linked with the memory port in place of the termios
// one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/memory_port.h"
#include "link/serial_port.h"

namespace {

std::string pattern(size_t size, char first) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i * 7);
    return bytes;
}

std::string buffer_text(const unsigned char* buffer, size_t size) {
    return std::string(reinterpret_cast<const char*>(buffer), size);
}

class MemoryPort : public ::testing::Test {
protected:
    void load(std::vector<memory_piece> script) {
        memory_port_load(std::move(script));
        ASSERT_NE(serial.Open("serial1"), 0);
    }
    // One frame read, its time-out message kept out of the test's output.
    int read(unsigned char* buffer) {
        testing::internal::CaptureStdout();
        int got = readpack(buffer, frame_size);
        testing::internal::GetCapturedStdout();
        return got;
    }
    void TearDown() override { memory_port_load({}); }
};

TEST_F(MemoryPort, FramesArriveWhateverTheirPieces) {
    std::string stream = pattern(450, 'a');
    load({{stream.substr(0, 100)}, {stream.substr(100, 150)}, {stream.substr(250, 200)}});
    unsigned char buffer[frame_size];
    ASSERT_EQ(read(buffer), frame_size);
    EXPECT_EQ(buffer_text(buffer, frame_size), stream.substr(0, 300));
    // The 150 bytes left over begin the next frame, which the script's end cuts short.
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(read(buffer), 0);
    EXPECT_EQ(buffer_text(buffer, 150), stream.substr(300));
    EXPECT_EQ(buffer_text(buffer + 150, 150), std::string(150, '\x5A'));
}

TEST_F(MemoryPort, ASilenceIsOneTimeOutAndTheBytesAfterItBeginTheNextFrame) {
    std::string stream = pattern(420, 'k');
    load({{stream.substr(0, 120), true}, {stream.substr(120)}});
    unsigned char buffer[frame_size];
    EXPECT_EQ(read(buffer), 0);
    EXPECT_EQ(buffer_text(buffer, 120), stream.substr(0, 120));
    ASSERT_EQ(read(buffer), frame_size);
    EXPECT_EQ(buffer_text(buffer, frame_size), stream.substr(120));
}

// No wait for the port's time-out: a hundred reads take less than one
// time-out of the device port would.
TEST_F(MemoryPort, ReadsPastTheScriptTimeOutAtOnce) {
    load({});
    serial.SetTimeout(5000000);
    unsigned char buffer[frame_size];
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(read(buffer), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(MemoryPort, RecordsWritesReadsAndTimeOutsInOrder) {
    std::string reply = pattern(300, 'r');
    load({{reply}});
    count = 7;
    send_ack();
    unsigned char buffer[frame_size];
    ASSERT_EQ(read(buffer), frame_size);
    EXPECT_EQ(read(buffer), 0);
    const std::vector<memory_event>& record = memory_port_record();
    ASSERT_EQ(record.size(), 3U);
    EXPECT_EQ(record[0].kind, memory_event::written);
    ASSERT_EQ(record[0].bytes.size(), static_cast<size_t>(frame_size));
    EXPECT_EQ(static_cast<unsigned char>(record[0].bytes[1]), 7);
    EXPECT_EQ(static_cast<unsigned char>(record[0].bytes[2]), type_ack);
    EXPECT_EQ(record[1].kind, memory_event::received);
    EXPECT_EQ(record[1].bytes, reply);
    EXPECT_EQ(record[2].kind, memory_event::timed_out);
}

TEST_F(MemoryPort, WritesBeforeOpenAndAfterRestoreHaveNoEffect) {
    memory_port_load({});
    send_ack();
    ASSERT_NE(serial.Open("serial1"), 0);
    send_ack();
    serial.RestoreFromSignal();
    send_ack();
    EXPECT_EQ(memory_port_record().size(), 1U);
}

// A camera that answers what it is asked: each write may add to the script.
void answer_with_frame(const unsigned char* bytes, size_t) {
    memory_port_append({std::string(reinterpret_cast<const char*>(bytes), frame_size)});
}

TEST_F(MemoryPort, AnAnswerAddedOnAWriteIsReadNext) {
    load({});
    memory_port_on_write(answer_with_frame);
    count = 3;
    send_ack();
    unsigned char buffer[frame_size];
    ASSERT_EQ(read(buffer), frame_size);
    EXPECT_EQ(buffer[1], 3);
    EXPECT_EQ(buffer[2], type_ack);
}

TEST_F(MemoryPort, ClearInputDropsWhatArrivedButNotWhatIsToCome) {
    std::string stream = pattern(600, 'c');
    load({{stream.substr(0, 300)}, {stream.substr(300)}});
    unsigned char buffer[frame_size];
    ASSERT_EQ(serial.WaitForInput(), 300);
    serial.ClearInput();
    ASSERT_EQ(read(buffer), frame_size);
    EXPECT_EQ(buffer_text(buffer, frame_size), stream.substr(300));
}

}  // namespace
