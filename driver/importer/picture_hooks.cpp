// SPDX-License-Identifier: MIT
#include "driver/importer/picture_hooks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/cli/options.h"
#include "driver/cli/view.h"
#include "driver/importer/run_report.h"

namespace {

// Queues the pictures saved during the run and later runs the --exec command for them one after
// another, each in a child process that is waited for before the next starts. The queue owns its
// strings, because the caller's path buffers are gone by the time the commands run.
struct saved_picture {
    std::string path;
    std::string camera_path;
    std::string size;
    std::string time;
};

std::vector<saved_picture> saved;

// Runs in the child only and must not return, or the child would go on with the parent's loop.
// _exit leaves the parent's exit handlers and copied stdio buffers alone; its 127 reaches
// run_hooks as an ordinary exit status.
[[noreturn]] void run_command(const saved_picture& picture) {
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) _exit(127);
    // Passed through the environment, a quote or space in a path is not parsed as shell text.
    setenv("MIRVALE_FILE", picture.path.c_str(), 1);
    setenv("MIRVALE_CAMERA_PATH", picture.camera_path.c_str(), 1);
    setenv("MIRVALE_SIZE", picture.size.c_str(), 1);
    setenv("MIRVALE_TIME", picture.time.c_str(), 1);
    execl("/bin/sh", "sh", "-c", options.exec, static_cast<char*>(nullptr));
    _exit(127);
}

// The command's wait status; -1 when it could not be started.
int run_one(const saved_picture& picture) {
    // Flushed before the fork so that earlier messages come out ahead of the command's own.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) run_command(picture);
    int status = 0;
    // A signal handled meanwhile can interrupt the wait; the child is still running then, so wait
    // again.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // Still encoded: on Linux, exit 3 arrives here as 768, and WEXITSTATUS turns it back into 3.
    return status;
}

}  // namespace

void hook_remember(const char* absolute_path, const char* camera_path, int64_t size, const char* time) {
    if (options.exec == nullptr) return;
    saved.push_back({absolute_path, camera_path, std::to_string(size), time});
}

bool run_hooks() {
    size_t failures = 0;
    for (const saved_picture& picture : saved) {
        int status = run_one(picture);
        // A failure does not stop the loop; the remaining pictures still get their command.
        if (status == 0) continue;
        ++failures;
        // Taken before another call can change errno; it means something only when status is -1.
        const char* not_started = std::strerror(errno);
        char reason[128];
        // Tested first, since -1 is no wait status and the macros below would misread it.
        if (status < 0)
            std::snprintf(reason, sizeof reason, "could not be started: %s", not_started);
        else if (WIFSIGNALED(status))
            std::snprintf(reason, sizeof reason, "ended by signal %d", WTERMSIG(status));
        else
            std::snprintf(reason, sizeof reason, "exit status %d", WEXITSTATUS(status));
        if (status < 0)
            view_note("--exec could not be started for %s: %s", picture.path.c_str(), not_started);
        else
            view_note("--exec failed for %s: %s", picture.path.c_str(), reason);
        report_exec_failed(picture.camera_path.c_str(), picture.path.c_str(), reason);
    }
    // The summary came before the commands ran: the last line says why the
    // status is 1.
    if (failures > 0)
        view_note("--exec failed for %zu of %zu picture%s saved", failures, saved.size(),
                  saved.size() == 1 ? "" : "s");
    return failures == 0;
}
