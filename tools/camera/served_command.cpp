// SPDX-License-Identifier: MIT

#include "tools/camera/served_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace camera {

namespace {
int exit_pipe_writer = -1;
volatile pid_t served_pid = -1;

void on_child_exit(int) {
    int saved = errno;
    char byte = 1;
    if (exit_pipe_writer >= 0) (void)!::write(exit_pipe_writer, &byte, 1);
    errno = saved;
}

volatile sig_atomic_t passed_interrupts = 0;

// Whoever stops the camera stops the command; the camera then ends with it.
// The terminal's interrupt key (SIGINT from the kernel) goes to the whole
// foreground process group, and the command, which stays in the camera's
// group, has it already: passed on, it would get it twice.
void pass_on(int signal_number, siginfo_t* info, void* /*context*/) {
    if (signal_number == SIGINT && info != nullptr && info->si_code == SI_KERNEL) return;
    if (served_pid <= 0) return;
    kill(served_pid, signal_number);
    if (signal_number == SIGINT) passed_interrupts = passed_interrupts + 1;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

void install_passing_on(int signal_number) {
    struct sigaction action {};
    action.sa_sigaction = pass_on;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(signal_number, &action, nullptr);
}
}  // namespace

ServedCommand::ServedCommand(const std::vector<std::string>& command, const std::string& variable,
                             const std::string& value) {
    if (pipe(exit_pipe_) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    for (int fd : exit_pipe_) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    exit_pipe_writer = exit_pipe_[1];
    install(SIGCHLD, on_child_exit);

    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // The camera ignores SIGPIPE for itself; the command starts as
        // from a shell, with the default.
        signal(SIGCHLD, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        setenv(variable.c_str(), value.c_str(), 1);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "camera: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    served_pid = pid_;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) install_passing_on(s);
}

int ServedCommand::wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    served_pid = -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int ServedCommand::interrupts_passed_on() const { return passed_interrupts; }

}  // namespace camera
