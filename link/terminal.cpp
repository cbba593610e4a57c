// SPDX-License-Identifier: MIT

#include "link/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

bool is_terminal(int fd) { return isatty(fd) == 1; }

bool same_terminal(int fd, int other_fd) {
    struct stat a {
    }, b{};
    if (!is_terminal(fd) || !is_terminal(other_fd)) return false;
    if (fstat(fd, &a) != 0 || fstat(other_fd, &b) != 0) return false;
    // st_rdev identifies the device itself, so descriptors opened separately, even through
    // different device nodes, still match.
    return a.st_rdev == b.st_rdev;
}

int terminal_columns(int fd) {
    winsize size{};
    // The call can succeed with zero columns when no size was set, which also falls back to 80.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}
