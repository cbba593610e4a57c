// SPDX-License-Identifier: MIT

#include "tools/camera/line_settings.h"

namespace camera {

namespace {
// Translates between speed indexes, termios speed codes and bit rates, and lists where a
// terminal's settings differ from the wanted ones. The two arrays run in parallel, so an entry
// added to one needs its partner at the same index in the other. check_line_settings compares the
// speeds, then the character size, then walks the flag table, adding one text per difference; an
// empty result means that nothing differed.
const speed_t speeds[speed_count] = {B9600, B19200, B38400, B57600, B115200};
const int rates[speed_count] = {9600, 19200, 38400, 57600, 115200};

std::string rate_text(speed_t speed) {
    int index = speed_index_of(speed);
    return index < 0 ? "termios speed code " + std::to_string(speed) : std::to_string(rates[index]) + " bps";
}

struct Flag {
    // A pointer to member lets one loop test flags from the control, local, output and input words
    // alike.
    tcflag_t termios::*field;
    tcflag_t bit;
    const char* name;
    bool wanted;
    bool modem = false;  // CRTSCTS, CLOCAL
};

// Flags that change bytes or eat them on the way; the line must be raw.
// (ECHOE acts only together with ECHO or ICANON, IXANY only with IXON, and
// cfmakeraw leaves both alone, so they are not judged.)
const Flag flags[] = {
    {&termios::c_cflag, CSTOPB, "CSTOPB (2 stop bits)", false},
    {&termios::c_cflag, PARENB, "PARENB (parity)", false},
    {&termios::c_cflag, CRTSCTS, "CRTSCTS (hardware flow control)", true, true},
    {&termios::c_cflag, CLOCAL, "CLOCAL", true, true},
    {&termios::c_cflag, CREAD, "CREAD", true},
    {&termios::c_lflag, ICANON, "ICANON", false},
    {&termios::c_lflag, ECHO, "ECHO", false},
    {&termios::c_lflag, ECHONL, "ECHONL", false},
    {&termios::c_lflag, ISIG, "ISIG", false},
    {&termios::c_lflag, IEXTEN, "IEXTEN", false},
    {&termios::c_oflag, OPOST, "OPOST", false},
    {&termios::c_iflag, ICRNL, "ICRNL", false},
    {&termios::c_iflag, INLCR, "INLCR", false},
    {&termios::c_iflag, IGNCR, "IGNCR", false},
    {&termios::c_iflag, ISTRIP, "ISTRIP", false},
    {&termios::c_iflag, IXON, "IXON", false},
    {&termios::c_iflag, IXOFF, "IXOFF", false},
    {&termios::c_iflag, PARMRK, "PARMRK", false},
};
}  // namespace

int bits_per_second(int index) { return index >= 0 && index < speed_count ? rates[index] : 0; }

speed_t termios_speed(int index) { return index >= 0 && index < speed_count ? speeds[index] : B0; }

int speed_index_of(speed_t speed) {
    for (int i = 0; i < speed_count; ++i)
        if (speeds[i] == speed) return i;
    return -1;
}

std::vector<std::string> check_line_settings(const termios& settings, int expected_index,
                                             bool judge_modem_flags) {
    std::vector<std::string> faults;
    // An index outside 0 to 4 turns into B0 here, so a real output speed is then reported as a
    // fault.
    speed_t want = termios_speed(expected_index);
    speed_t out = cfgetospeed(&settings);
    speed_t in = cfgetispeed(&settings);
    if (out != want) faults.push_back("output speed " + rate_text(out) + ", expected " + rate_text(want));
    // An input speed of B0 means "same as the output speed" in termios, so it is no fault.
    if (in != want && in != B0)
        faults.push_back("input speed " + rate_text(in) + ", expected " + rate_text(want));
    // CSIZE is a mask of several bits whose value must be compared whole, which the table's
    // set-or-clear test cannot do.
    if ((settings.c_cflag & CSIZE) != CS8) faults.push_back("character size is not CS8");
    for (const Flag& f : flags) {
        if (f.modem && !judge_modem_flags) continue;
        bool set = (settings.*f.field & f.bit) != 0;
        if (set != f.wanted) faults.push_back(std::string(f.name) + (f.wanted ? " is not set" : " is set"));
    }
    return faults;
}

}  // namespace camera
