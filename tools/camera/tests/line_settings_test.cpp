// SPDX-License-Identifier: MIT

#include "tools/camera/line_settings.h"

#include <gtest/gtest.h>

namespace camera {
namespace {

// Checks that the judge of terminal settings accepts a proper raw line and names what is wrong
// with a spoilt one. The tests start from the settings built here, change one thing or ask for
// another speed, and look at the number and wording of the faults returned. cfmakeraw does not
// turn on CRTSCTS, CLOCAL or CREAD, so they are added by hand; without the first two the baseline
// itself would be reported.
termios proper(int index) {
    termios t{};
    cfmakeraw(&t);
    t.c_cflag |= CRTSCTS | CLOCAL | CREAD;
    cfsetspeed(&t, termios_speed(index));
    return t;
}

TEST(LineSettings, RawEightNoneOneWithHardwareFlowControlIsClean) {
    for (int i = 0; i < speed_count; ++i) EXPECT_TRUE(check_line_settings(proper(i), i).empty()) << i;
}

// The change is a plain function pointer, so the lambdas in the table must not capture anything.
struct Change {
    void (*apply)(termios&);
    const char* reported;
};

class LineSettingsFault : public ::testing::TestWithParam<Change> {};

TEST_P(LineSettingsFault, IsReportedAlone) {
    termios t = proper(0);
    GetParam().apply(t);
    std::vector<std::string> faults = check_line_settings(t, 0);
    // Exactly one fault is wanted, so a change must not set off a second complaint; the assertion
    // also guards the index below.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find(GetParam().reported), std::string::npos) << faults[0];
}

INSTANTIATE_TEST_SUITE_P(
    EachSetting, LineSettingsFault,
    ::testing::Values(
        Change{[](termios& s) { s.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS); }, "CRTSCTS"},
        Change{[](termios& s) { s.c_cflag |= CSTOPB; }, "CSTOPB"},
        Change{[](termios& s) { s.c_cflag |= PARENB; }, "PARENB"},
        Change{[](termios& s) { s.c_cflag &= ~static_cast<tcflag_t>(CLOCAL); }, "CLOCAL"},
        Change{[](termios& s) { s.c_cflag = (s.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7; }, "CS8"},
        Change{[](termios& s) { s.c_lflag |= ICANON; }, "ICANON"},
        Change{[](termios& s) { s.c_lflag |= ECHO; }, "ECHO"},
        Change{[](termios& s) { s.c_lflag |= ISIG; }, "ISIG"},
        Change{[](termios& s) { s.c_oflag |= OPOST; }, "OPOST"},
        Change{[](termios& s) { s.c_iflag |= ICRNL; }, "ICRNL"},
        Change{[](termios& s) { s.c_iflag |= IXON; }, "IXON"}));

// Serving a terminal that an emulator holds, CRTSCTS and CLOCAL cannot
// show what the guest set: they go unjudged, everything else still counts.
TEST(LineSettings, ModemFlagsCanGoUnjudged) {
    termios t = proper(0);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CLOCAL);
    // This first shows that the two cleared flags do count by default, so the empty result that
    // follows comes from the third argument.
    EXPECT_EQ(check_line_settings(t, 0).size(), 2u);
    EXPECT_TRUE(check_line_settings(t, 0, false).empty());
    t.c_lflag |= ECHO;
    std::vector<std::string> faults = check_line_settings(t, 0, false);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("ECHO"), std::string::npos) << faults[0];
}

TEST(LineSettings, SpeedIsJudgedAgainstTheExpectedIndex) {
    // cfsetspeed sets both directions, so one wrong index yields two faults.
    std::vector<std::string> faults = check_line_settings(proper(4), 2);
    ASSERT_EQ(faults.size(), 2u);  // output and input speed
    EXPECT_NE(faults[0].find("115200 bps, expected 38400 bps"), std::string::npos) << faults[0];
}

}  // namespace
}  // namespace camera
