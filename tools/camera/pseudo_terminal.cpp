// SPDX-License-Identifier: MIT

#include "tools/camera/pseudo_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace camera {

namespace {
// Opens a pseudo-terminal pair, makes the slave raw at 9600 and owns both descriptors. The
// constructor must unlock the slave before opening it, and fail must directly follow the failed
// call because it reads errno. A descriptor of -1 means closed, so release_slave and close_all may
// be repeated, also by the destructor.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void set_cloexec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }
}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) fail("posix_openpt");
    // A master inherited by a started program would keep the line open after close_all.
    set_cloexec(master_);
    if (grantpt(master_) != 0) fail("grantpt");
    if (unlockpt(master_) != 0) fail("unlockpt");
    const char* name = ptsname(master_);
    if (!name) fail("ptsname");
    slave_path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fail("open slave");
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0) fail("tcgetattr");
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0) fail("tcsetattr");
    // The camera writes without blocking: it must never hang on a program
    // that stopped reading.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() { close_all(); }

termios PseudoTerminal::slave_settings() const {
    // Once the master is closed, the settings returned are all zero.
    termios settings{};
    if (master_ >= 0) tcgetattr(master_, &settings);
    return settings;
}

void PseudoTerminal::release_slave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
}

void PseudoTerminal::close_all() {
    release_slave();
    if (master_ >= 0) close(master_);
    master_ = -1;
}

}  // namespace camera
