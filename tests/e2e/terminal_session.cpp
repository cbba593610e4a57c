// SPDX-License-Identifier: MIT
// Runs a command as a session of its own on a pseudo-terminal that is its
// controlling terminal (its process group the terminal's foreground group),
// as a shell in a terminal window runs a command line, and interrupts it the
// moment a line appears in a file:
//
//     e2e_terminal_session FILE LINE key|group COMMAND ARGS...
//
// `key` types Ctrl-C on the terminal, which sends SIGINT to the whole
// foreground group; `group` sends SIGINT to the group with kill, as another
// program may.  The exit status is the command's (128 + N for signal N).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int poll_ms = 10;
constexpr int ending_ms = 120000;  // after the interrupt, the command's end at the latest

bool has_line(const char* path, const char* wanted) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line == wanted) return true;
    return false;
}

// Reads what the terminal shows (the echoed ^C), so that it never fills up.
void drain(int master) {
    char buffer[256];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0 && read(master, buffer, sizeof buffer) > 0) {
    }
}

bool ended(pid_t child, int* status) { return waitpid(child, status, WNOHANG) == child; }

int exit_status(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (std::strcmp(argv[3], "key") != 0 && std::strcmp(argv[3], "group") != 0)) {
        std::fprintf(stderr, "usage: %s FILE LINE key|group COMMAND ARGS...\n", argv[0]);
        return 2;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
    const char* slave_path = ptsname(master);
    if (slave_path == nullptr) return 2;
    std::string slave_name = slave_path;

    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        // A new session whose first terminal opened is its controlling one,
        // with this process group in the foreground.
        if (setsid() < 0) _exit(126);
        int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        dup2(slave, STDIN_FILENO);
        if (slave != STDIN_FILENO) close(slave);
        close(master);
        execv(argv[4], argv + 4);
        _exit(127);
    }

    int status = 0;
    while (!has_line(argv[1], argv[2])) {
        if (ended(child, &status)) return exit_status(status);
        drain(master);
        usleep(poll_ms * 1000);
    }
    if (std::strcmp(argv[3], "key") == 0) {
        termios settings{};
        tcgetattr(master, &settings);
        char interrupt_key = static_cast<char>(settings.c_cc[VINTR]);
        if (write(master, &interrupt_key, 1) != 1) return 2;
    } else {
        kill(-child, SIGINT);
    }
    for (int waited = 0; !ended(child, &status); waited += poll_ms) {
        if (waited > ending_ms) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        drain(master);
        usleep(poll_ms * 1000);
    }
    close(master);
    return exit_status(status);
}
