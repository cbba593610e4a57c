// SPDX-License-Identifier: MIT
// The benchmark's yardstick: the logs of a run cut into the protocol's units,
// and the least time the protocol allows for them, worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "link/frame_format.h"
#include "tools/bench/least_time.h"
#include "tools/bench/line_log.h"

namespace bench {
namespace {

std::string frame(unsigned char type, unsigned command = 0) {
    unsigned char message[12] = {0x00,
                                 type,
                                 0x08,
                                 0x00,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<unsigned char>(command),
                                 static_cast<unsigned char>(command >> 8)};
    unsigned char bytes[frame_size];
    build_frame(bytes, message, sizeof message);
    return std::string(reinterpret_cast<char*>(bytes), frame_size);
}

const std::string wakeup("\x00\x53\x55\x55\x55\x55", 6);
const std::string closing("\x00\x01\x00\x00", 4);
std::string attempt(int index) { return std::string("\x00\x42", 2) + static_cast<char>(index) + "\x53"; }
std::string ping() { return frame(0x10, 0x0031); }
std::string request() { return frame(0x10, 0x001E); }
std::string ack() { return frame(type_ack); }
std::string data() { return frame(0x10); }
std::string answer(int data_frames) {
    std::string bytes;
    for (int i = 0; i < data_frames; ++i) bytes += data();
    return bytes + ack();
}

TEST(LineLog, CutsTheProgramsBytesIntoUnitsAndPairsEachWithItsAnswer) {
    std::string received = wakeup + ack() + attempt(4) + ping() + attempt(3) + ping() + ack() + request() +
                           ack() + request() + ack() + closing;
    std::string sent = answer(1) + answer(1) + answer(1) + answer(3);
    std::vector<exchange> units = read_exchanges(received, sent);
    struct expected {
        unit_kind kind;
        std::size_t program, camera;
    };
    const expected table[] = {
        {unit_kind::wakeup, 6, 600},     {unit_kind::ack, 300, 0},        {unit_kind::speed_zero, 1, 0},
        {unit_kind::speed_switch, 2, 0}, {unit_kind::speed_s, 1, 0},      {unit_kind::ping, 300, 0},
        {unit_kind::speed_zero, 1, 0},   {unit_kind::speed_switch, 2, 0}, {unit_kind::speed_s, 1, 0},
        {unit_kind::ping, 300, 600},     {unit_kind::ack, 300, 0},        {unit_kind::request, 300, 600},
        {unit_kind::ack, 300, 0},        {unit_kind::request, 300, 1200}, {unit_kind::ack, 300, 0},
        {unit_kind::closing, 4, 0},
    };
    ASSERT_EQ(units.size(), std::size(table));
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].kind, table[i].kind) << "unit " << i;
        EXPECT_EQ(units[i].program_bytes, table[i].program) << "unit " << i;
        EXPECT_EQ(units[i].camera_bytes, table[i].camera) << "unit " << i;
    }
    EXPECT_EQ(units[3].speed_index, 4);
    EXPECT_EQ(units[7].speed_index, 3);
}

TEST(LineLog, RefusesLogsThatAreNoRunOfTheProtocol) {
    EXPECT_THROW(read_exchanges(wakeup + "\x77", answer(1)), std::runtime_error);                // stray byte
    EXPECT_THROW(read_exchanges(wakeup + ack().substr(0, 100), answer(1)), std::runtime_error);  // cut frame
    EXPECT_THROW(read_exchanges(wakeup + request(), answer(1) + data()),
                 std::runtime_error);                                                 // unending answer
    EXPECT_THROW(read_exchanges(wakeup, answer(1) + answer(1)), std::runtime_error);  // answer too many
}

constexpr double at_9600 = 10.0 / 9600;
constexpr double at_115200 = 10.0 / 115200;

// Greeting, one attempt at index 0, one request: the pauses run while the
// greeting's acknowledgement is on the line, every answer waits for its
// request, and the last acknowledgement and the closing sequence are left on
// the line at the end.
TEST(LeastTime, OneAttemptAtTheGreetingsSpeed) {
    std::string received = wakeup + ack() + attempt(0) + ping() + ack() + request() + ack() + closing;
    line_time t = least_time(read_exchanges(received, answer(1) + answer(1) + answer(1)));
    // greeting 6+600; ack then 1 s; 00 then 1 s; 42 00 (2); 53 then 1 s;
    // ping 300 + 600; ack 300 and request 300 + 600; ack 300 + closing 4 left over.
    EXPECT_NEAR(t.least_seconds, 3 + (606 + 2 + 900 + 300 + 900) * at_9600, 1e-9);
    EXPECT_NEAR(t.drain_seconds, 304 * at_9600, 1e-9);
    EXPECT_NEAR(t.line_seconds, 3314 * at_9600, 1e-9);
    EXPECT_DOUBLE_EQ(t.pause_seconds, 3);
    EXPECT_EQ(t.turns, 3);
    EXPECT_EQ(t.program_bytes, 6 + 300 + 4 + 300 + 300 + 300 + 300 + 4);
    EXPECT_EQ(t.camera_bytes, 1800);
    EXPECT_EQ(t.speed_attempts, 1);
    EXPECT_EQ(t.failed_attempts, 0);
}

// An unanswered attempt at 115200 costs the read time-out and its pause; the
// next attempt's 00 and switch command go out at 115200, the rest at 57600.
TEST(LeastTime, AnUnansweredAttemptCostsTheTimeOutAndAPause) {
    std::string received = wakeup + ack() + attempt(4) + ping() + attempt(3) + ping() + ack() + closing;
    line_time t = least_time(read_exchanges(received, answer(1) + answer(1)));
    const double at_57600 = 10.0 / 57600;
    // The first attempt: 00 inside the greeting pause's wake, 42 04 drained at
    // 9600, 53 then 1 s, ping written, 5 s time-out, 1 s pause.  The second:
    // 00 then 1 s, 42 03 drained at 115200, 53 then 1 s, ping 300 + 600 at 57600.
    double first = 606 * at_9600 + 1 + 1 + 2 * at_9600 + 1 + 5 + 1;
    double second = 1 + 2 * at_115200 + 1 + 900 * at_57600;
    EXPECT_NEAR(t.least_seconds, first + second, 1e-9);
    EXPECT_DOUBLE_EQ(t.pause_seconds, 1 + 2 + 5 + 1 + 2);
    EXPECT_EQ(t.speed_attempts, 2);
    EXPECT_EQ(t.failed_attempts, 1);
    EXPECT_EQ(t.turns, 2);
}

// Answers of several frames, back to back: the least time grows by exactly
// the bytes, whatever the frames' order.
TEST(LeastTime, ATransferIsItsBytesAtTheLinesSpeed) {
    std::string start = wakeup + ack() + attempt(4) + ping() + ack();
    std::string sent = answer(1) + answer(1);
    line_time small = least_time(read_exchanges(start + request() + ack() + closing, sent + answer(1)));
    line_time large = least_time(read_exchanges(start + request() + ack() + closing, sent + answer(33)));
    EXPECT_NEAR(large.least_seconds - small.least_seconds, 32 * 300 * at_115200, 1e-9);
    EXPECT_EQ(large.turns, small.turns);
}

}  // namespace
}  // namespace bench
