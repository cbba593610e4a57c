// SPDX-License-Identifier: MIT

#include "tools/camera/line_pace.h"

#include <gtest/gtest.h>

namespace camera {
namespace {

// Checks how many bits one byte takes on a serial line and how long that lasts, for a table of
// terminal settings. Each case is turned into a termios here, then the parameterised test asks for
// the bit count and the duration. The character size must be cleared before the new one is set:
// cfmakeraw leaves CS8, and CS7 added to its bits would still read as CS8.
termios line(speed_t speed, tcflag_t size, tcflag_t extra) {
    termios t{};
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= size | extra;
    cfsetspeed(&t, speed);
    return t;
}

struct Case {
    speed_t speed;
    tcflag_t size;
    tcflag_t extra;
    int bits;
    long long nanoseconds;  // one byte
};

class BytePace : public ::testing::TestWithParam<Case> {};

TEST_P(BytePace, StartDataParityAndStopBitsAtTheOutputSpeed) {
    const Case& c = GetParam();
    termios t = line(c.speed, c.size, c.extra);
    EXPECT_EQ(line_bits_per_byte(t), c.bits);
    // The cast cuts off the fraction, so the table holds truncated values: 10 bits at 9600 bps
    // last 1041666.67 ns and are listed as 1041666.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(byte_duration(t)).count(), c.nanoseconds);
}

INSTANTIATE_TEST_SUITE_P(Settings, BytePace,
                         ::testing::Values(Case{B9600, CS8, 0, 10, 1041666},  // 8N1: 10 bit times
                                           Case{B115200, CS8, 0, 10, 86805},
                                           Case{B19200, CS7, PARENB, 10, 520833},           // 7E1
                                           Case{B38400, CS8, PARENB | CSTOPB, 12, 312500},  // 8E2
                                           Case{B57600, CS5, 0, 7, 121527},
                                           Case{B0, CS8, 0, 10, 0}));  // no speed: no time

}  // namespace
}  // namespace camera
