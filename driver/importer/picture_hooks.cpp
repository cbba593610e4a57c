// SPDX-License-Identifier: MIT
#include "driver/importer/picture_hooks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/cli/options.h"
#include "driver/cli/view.h"
#include "driver/importer/download_record.h"
#include "driver/importer/run_report.h"

namespace {

using saved_picture = owed_hook;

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

namespace {

// Runs the command for one picture and says when it fails; the record
// keeps it owed until it runs through.
bool run_and_tell(const saved_picture& picture) {
    int status = run_one(picture);
    if (status == 0) {
        record_hook_done(picture.path.c_str(), options.exec);
        return true;
    }
    const char* not_started = std::strerror(errno);
    char reason[128];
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
    return false;
}

// Whether an earlier run's picture is still where it was saved: a regular
// file of its size.
bool still_there(const saved_picture& picture) {
    struct stat info {};
    return stat(picture.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           std::to_string(info.st_size) == picture.size;
}

// What earlier runs left owed comes first (`with_earlier`); this run's
// pictures are owed before any command runs, so that a kill or a second
// stop meanwhile leaves them to the next run.
bool run_all(bool with_earlier) {
    std::vector<saved_picture> earlier;
    if (with_earlier) earlier = record_owed_hooks(options.exec);
    for (const saved_picture& picture : saved) record_hook_owed(picture, options.exec);
    size_t failures = 0;
    size_t ran = 0;
    for (const saved_picture& picture : earlier) {
        if (!still_there(picture)) {
            view_note("--exec cannot run for %s, which an earlier run saved: the file is no longer there",
                      picture.path.c_str());
            record_hook_done(picture.path.c_str(), options.exec);
            continue;
        }
        view_note("--exec runs for %s, which an earlier run saved: it had not run through for it",
                  picture.path.c_str());
        ++ran;
        if (!run_and_tell(picture)) ++failures;
    }
    for (const saved_picture& picture : saved) {
        ++ran;
        if (!run_and_tell(picture)) ++failures;
    }
    // The summary came before the commands ran: the last line says why the
    // status is 1.
    if (failures > 0 && record_in_use())
        view_note(
            "the download record %s keeps the command owed: the next run with this --exec runs it "
            "again for them",
            record_shown_path());
    if (failures > 0)
        view_note("--exec failed for %zu of %zu picture%s saved", failures, ran, ran == 1 ? "" : "s");
    return failures == 0;
}

}  // namespace

bool run_hooks() { return options.exec == nullptr || run_all(true); }

// A stop runs the commands of this run's pictures alone: what earlier runs
// owe waits for a run that ends as it should.
void run_hooks_after_stop() {
    if (options.exec == nullptr || saved.empty()) return;
    const char* left =
        record_in_use()
            ? ", and the next run with this --exec and the download record runs it for what is left"
            : "";
    view_note("stopped: --exec runs now for the %zu picture%s saved; a second Ctrl-C stops it%s",
              saved.size(), saved.size() == 1 ? "" : "s", left);
    run_all(false);
}
