// SPDX-License-Identifier: MIT

#include "tools/camera/line_pace.h"

namespace camera {

namespace {
// Works out how long one byte occupies a serial line under given termios settings. byte_duration
// looks up the output speed in the table, counts the bits sent per byte from the control flags and
// divides. A speed missing from the table comes back as 0 and has to be caught before that
// division.
struct Rate {
    speed_t code;
    long bits_per_second;
};

const Rate rates[] = {
    {B50, 50},           {B75, 75},         {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},         {B300, 300},       {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},     {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200}, {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000},
};
}  // namespace

long line_bits_per_second(speed_t speed) {
    for (const Rate& rate : rates)
        if (rate.code == speed) return rate.bits_per_second;
    return 0;
}

int line_bits_per_byte(const termios& settings) {
    int data = 8;
    switch (settings.c_cflag & CSIZE) {
    case CS5: data = 5; break;
    case CS6: data = 6; break;
    case CS7: data = 7; break;
    default: break;
    }
    int parity = (settings.c_cflag & PARENB) ? 1 : 0;
    int stop = (settings.c_cflag & CSTOPB) ? 2 : 1;
    return 1 + data + parity + stop;
}

PaceClock::duration byte_duration(const termios& settings) {
    long rate = line_bits_per_second(cfgetospeed(&settings));
    if (rate == 0) return PaceClock::duration::zero();
    // Multiplying first keeps the rounding loss below one nanosecond: 10 bits at 9600 give
    // 10000000000 / 9600 = 1041666 ns. The product needs the 64-bit constant.
    auto nanoseconds = std::chrono::nanoseconds(1000000000LL * line_bits_per_byte(settings) / rate);
    return std::chrono::duration_cast<PaceClock::duration>(nanoseconds);
}

}  // namespace camera
