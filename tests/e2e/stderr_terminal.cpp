// SPDX-License-Identifier: MIT
// Runs a command with its standard error on a pseudo-terminal of its own and
// copies everything the command writes there into a transcript file, so a
// test can see what a person at a terminal would.
//
//     e2e_stderr_terminal TRANSCRIPT [+|>]COLUMNS[:LATER] COMMAND ARGS...
//
// With a '+' before the width, standard output goes to the same terminal;
// with a '>', standard output alone goes there and standard error stays
// where it was.  With ":LATER" the terminal becomes LATER columns wide once
// the command has drawn its first download line (" -> "), and the command
// gets SIGWINCH, as from a window that was resized.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TRANSCRIPT [+|>]COLUMNS COMMAND ARGS...\n", argv[0]);
        return 2;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return 2;
    winsize size{};
    bool both = argv[2][0] == '+';
    bool output_only = argv[2][0] == '>';
    size.ws_col = static_cast<unsigned short>(std::atoi(argv[2] + (both || output_only ? 1 : 0)));
    size.ws_row = 24;
    ioctl(slave, TIOCSWINSZ, &size);
    const char* later = std::strchr(argv[2], ':');
    bool resized = later == nullptr;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);  // the transcript holds the bytes exactly as written
    tcsetattr(slave, TCSANOW, &raw);
    FILE* transcript = std::fopen(argv[1], "wb");
    if (transcript == nullptr) return 2;

    pid_t child = fork();
    if (child == 0) {
        if (!output_only) dup2(slave, 2);
        if (both || output_only) dup2(slave, 1);
        close(slave);
        close(master);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    close(slave);
    char buffer[4096];
    std::string seen;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) < 0 && errno != EINTR) break;
        if (p.revents & POLLIN) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                std::fwrite(buffer, 1, static_cast<size_t>(n), transcript);
                if (!resized) {
                    seen.append(buffer, static_cast<size_t>(n));
                    if (seen.find(" -> ") != std::string::npos) {
                        size.ws_col = static_cast<unsigned short>(std::atoi(later + 1));
                        ioctl(master, TIOCSWINSZ, &size);
                        kill(child, SIGWINCH);
                        resized = true;
                    }
                }
                continue;
            }
            break;  // EIO: the command and its children closed the terminal
        }
        if (p.revents & (POLLHUP | POLLERR)) break;
    }
    std::fclose(transcript);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
