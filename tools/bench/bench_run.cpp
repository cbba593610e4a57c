// SPDX-License-Identifier: MIT

#include "tools/bench/bench_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/bench/call_count.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Runs one measured session with two child processes. start_camera forks the camera and reads the
// slave's path from its standard output; run_once then forks the program with that path in its
// environment, waits for it with wait4 and turns its status and resource use into a run_result.
// The camera's logs are read only after finish_camera has waited for the camera to end, since it
// may write to them until then. Errors in the parent are thrown, while a child whose setup or
// execv fails leaves through _exit with 126 or 127 and does not return into the caller's code.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The pointers lead into the strings of words, so words must stay alive and unchanged until execv
// has run. execv finds the end of the list by the null pointer.
std::vector<char*> argv_of(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child: standard output and error to files of the working folder.
void redirect(int fd, const std::string& path) {
    // O_CLOEXEC applies to this descriptor only; the copy that dup2 makes does not inherit it and
    // stays open across execv.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || dup2(file, fd) < 0) _exit(126);
    close(file);
}

// The pid belongs to a child that still has to be waited for, which finish_camera does.
struct camera_process {
    pid_t pid = -1;
    std::string slave;
};

// The camera in serve mode prints the slave's path, then serves one
// connection and ends when the program hangs up.
camera_process start_camera(const run_request& request) {
    std::vector<std::string> words{request.camera,
                                   "--disk",
                                   request.disk,
                                   "--received",
                                   request.folder + "/line-received.bin",
                                   "--sent",
                                   request.folder + "/line-sent.bin",
                                   "--report",
                                   request.folder + "/camera-report.txt",
                                   "--log",
                                   request.folder + "/camera-log.txt"};
    if (request.events) words.insert(words.end(), {"--events", request.folder + "/camera-events.txt"});
    if (request.paced) words.push_back("--pace");
    words.insert(words.end(), request.camera_arguments.begin(), request.camera_arguments.end());
    int out[2];
    if (pipe(out) != 0) fail("pipe");
    std::vector<char*> argv = argv_of(words);
    camera_process camera;
    camera.pid = fork();
    if (camera.pid < 0) fail("fork");
    if (camera.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its own write end, or the read below would never see the end of the
    // pipe if the camera died without printing a line.
    close(out[1]);
    // Reading single bytes stops right at the newline, without waiting for more output from a
    // camera that keeps running.
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') camera.slave += c;
    close(out[0]);
    // An empty path also covers a failed execv: the child exits with 127 and the pipe ends without
    // a byte.
    if (camera.slave.empty()) throw std::runtime_error("the camera did not start: " + request.camera);
    return camera;
}

// The camera ends by itself once the program has hung up; a camera that
// does not is stopped.
void finish_camera(pid_t pid) {
    auto give_up = Clock::now() + std::chrono::seconds(20);
    // With WNOHANG, waitpid gives 0 while the camera still runs, and its pid once it has ended and
    // been reaped.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > give_up) {
            kill(pid, SIGTERM);
            // This wait blocks until the signal has taken effect, so no zombie process is left
            // behind.
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double seconds_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

void count_pictures(const std::string& folder, run_result& result) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    int folder_fd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Only the last four characters count, and case matters: a.damaged.jpg is included, a.JPG
        // is not.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) continue;
        struct stat info {};
        // The name is looked up relative to the open folder, so no path has to be put together. An
        // entry that cannot be examined is left out of both totals.
        if (fstatat(folder_fd, name.c_str(), &info, 0) != 0) continue;
        ++result.pictures;
        result.picture_bytes += info.st_size;
    }
    closedir(dir);
}

}  // namespace

run_result run_once(const run_request& request) {
    camera_process camera = start_camera(request);
    std::string calls = request.folder + "/system-calls.txt";
    std::vector<std::string> words;
    // With strace in front, the child waited for below is strace, which runs the program in turn.
    if (!request.strace.empty()) words = {request.strace, "-f", "-c", "-o", calls};
    words.push_back(request.mirvale);
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv = argv_of(words);
    std::string trace = request.folder + "/trace.log";
    std::string view = request.folder + "/view.txt";

    run_result result;
    // The clock starts before the fork, so the wall time includes creating the process and loading
    // the program.
    Clock::time_point started = Clock::now();
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        if (chdir(request.folder.c_str()) != 0) _exit(126);
        // Set after the fork, the variables change only the child's environment; the parent's
        // stays as it was for later runs.
        setenv("MIRVALE_SERIAL1", camera.slave.c_str(), 1);
        // The download record of the runs stays in their folder, out of the real home.
        setenv("XDG_STATE_HOME", (request.folder + "/state").c_str(), 1);
        redirect(STDOUT_FILENO, trace);
        redirect(STDERR_FILENO, view);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    auto stop_at = started + std::chrono::seconds(request.limit_seconds);
    for (;;) {
        // Without a limit the call blocks until the child ends and stop_at plays no part. With one
        // it polls, so the end may be noticed up to about 50 ms late.
        pid_t done = wait4(pid, &status, request.limit_seconds > 0 ? WNOHANG : 0, &usage);
        if (done == pid) break;
        // A wait interrupted by a signal is simply tried again.
        if (done < 0 && errno != EINTR) fail("wait4");
        if (done == 0) {
            // The stopped flag keeps the signal from being sent twice; the loop goes on until
            // wait4 has collected the killed child and its usage.
            if (Clock::now() > stop_at && !result.stopped) {
                kill(pid, SIGKILL);
                result.stopped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    result.wall_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137, the way a shell reports it.
    result.exit_status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    result.user_seconds = seconds_of(usage.ru_utime);
    result.system_seconds = seconds_of(usage.ru_stime);
    result.max_resident_kb = usage.ru_maxrss;
    finish_camera(camera.pid);

    result.received = read_file(request.folder + "/line-received.bin");
    result.sent = read_file(request.folder + "/line-sent.bin");
    result.violations = read_file(request.folder + "/camera-report.txt");
    count_pictures(request.folder, result);
    if (!request.strace.empty()) result.system_calls = total_calls(read_file(calls));
    return result;
}

}  // namespace bench
