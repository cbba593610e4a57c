// SPDX-License-Identifier: MIT

#include "tests/e2e/e2e_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Runs the camera, and through it the program, in a fresh temporary folder tree and gathers what
// they leave behind into a Result. execute sets the order: folders and input files first, then the
// command line and environment, the fork, and drain, which reads both output pipes until they end
// or the deadline passes. The camera's record files and the working folder are read only after the
// child has been reaped, and the tree is removed last. Each run has its own Folders, which is what
// keeps runs on different threads apart.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A final newline adds no empty line, so "a\nb\n" gives two entries, but blank lines in between
// are kept. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Recurses with a growing prefix, so the keys are relative to the first folder, such as "a/b".
// Empty folders leave no entry, and a folder that cannot be opened adds nothing.
void collect_files(const std::string& dir, const std::string& prefix, Result& result) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st {};
        // lstat does not follow symbolic links, so a link is neither entered nor recorded.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            collect_files(path, prefix + name + "/", result);
        else if (S_ISREG(st.st_mode)) {
            result.files[prefix + name] = read_file(path);
            result.modified[prefix + name] = static_cast<long long>(st.st_mtime);
        }
    }
    closedir(d);
}

void remove_tree(const std::string& path) {
    struct stat st {};
    // With lstat a link to a folder counts as a link and is itself unlinked; the contents of its
    // target are left alone.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") remove_tree(path + "/" + name);
            }
            closedir(d);
        }
        // rmdir removes only empty folders, hence the children first.
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

struct Folders {
    std::string root, work, camera, state, home;
};

Folders make_folders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirvale-e2e.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    std::string root = buffer.data();
    Folders f{root, root + "/work", root + "/camera", root + "/state", root + "/home"};
    for (const std::string* folder : {&f.work, &f.camera, &f.state, &f.home}) mkdir(folder->c_str(), 0755);
    return f;
}

std::vector<std::string> camera_command(const Run& run, const Folders& f) {
    // The order is launcher words, camera, camera options, "--", program, program arguments. The
    // launcher's first word, if there is one, becomes the executable.
    std::vector<std::string> argv = run.camera_launcher;
    argv.emplace_back(E2E_CAMERA);
    if (!run.disk_file.empty()) argv.insert(argv.end(), {"--disk", run.disk_file});
    if (!run.disk_text.empty()) {
        // The description lies in the camera folder, outside the working folder, so it does not
        // turn up in Result::files.
        write_file(f.camera + "/disk.txt", run.disk_text);
        argv.insert(argv.end(), {"--disk", f.camera + "/disk.txt"});
    }
    argv.insert(argv.end(), run.camera.begin(), run.camera.end());
    // The whole suite on a line that takes its time, for races that an
    // unpaced pseudo-terminal hides: two frames written at once arrive at
    // once there, a third of a second apart at 9600 bps on a real line.
    if (std::getenv("MIRVALE_E2E_PACE") != nullptr) argv.emplace_back("--pace");
    for (const std::string& fault : run.faults) argv.insert(argv.end(), {"--fault", fault});
    for (const char* record : {"events", "received", "sent", "timeline", "report", "log"})
        argv.insert(argv.end(), {std::string("--") + record, f.camera + "/" + record});
    // Separates the camera's options from the command it is to run, so that the program's own
    // arguments are not taken for camera options.
    argv.push_back("--");
    argv.push_back(run.program.empty() ? mirvale() : run.program);
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    return argv;
}

// What the child needs, made before the fork: the tests start runs from
// several threads at once, and after a fork in such a process only
// async-signal-safe calls may follow (a malloc may never return).
struct ChildStart {
    std::vector<std::string> strings;  // the arguments, then the environment's "NAME=value"
    std::vector<char*> argv, envp;
    std::string work;
};

ChildStart child_start(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment, const Folders& folders) {
    // Later assignments win: the inherited environment, then the harness's settings, then those of
    // the run. A test can therefore replace TZ, HOME or XDG_STATE_HOME.
    std::map<std::string, std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string text = *variable;
        std::size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Dropped so that the caller's settings do not leak into a run; the run's own environment is
    // applied later and can still set them.
    for (const char* name : {"MIRVALE_SERIAL1", "MIRVALE_SERIAL2", "MIRVALE_SERIAL3", "MIRVALE_SERIAL4"})
        variables.erase(name);
    variables["TZ"] = far_zone;
    // The run's own state folder (the download record) and home: no run
    // touches the real ones.
    variables["XDG_STATE_HOME"] = folders.state;
    variables["HOME"] = folders.home;
    for (const auto& [name, value] : environment) variables[name] = value;
    ChildStart start;
    start.strings = argv;
    for (const auto& [name, value] : variables) start.strings.push_back(name + "=" + value);
    // The pointers are taken only once strings is complete, since growing it could move the texts.
    // With three arguments, entries 0 to 2 go to argv and the rest to envp. Returning the struct
    // leaves them valid, because moving a vector keeps its elements in place.
    for (std::size_t i = 0; i < start.strings.size(); ++i)
        (i < argv.size() ? start.argv : start.envp).push_back(const_cast<char*>(start.strings[i].c_str()));
    // execve finds the end of each array by its null pointer.
    start.argv.push_back(nullptr);
    start.envp.push_back(nullptr);
    start.work = folders.work;
    return start;
}

[[noreturn]] void start_child(const ChildStart& start, int out, int err) {
    setpgid(0, 0);
    // Standard input is empty, so a run cannot wait for or consume the test runner's input.
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // The pipe ends are close-on-exec, but dup2 clears that flag on the copies, so descriptors 1
    // and 2 survive execve.
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(start.work.c_str()) != 0) _exit(126);
    // No search of PATH happens here, so the first word must be a path, and a relative one would
    // be resolved from the working folder. execve returns only on failure; _exit then leaves
    // without running the exit handlers inherited from the parent.
    execve(start.argv[0], start.argv.data(), start.envp.data());
    _exit(127);
}

// Reads both pipes to their end; false when the deadline passed first.
bool drain(int out, int err, std::string& out_text, std::string& err_text,
           std::chrono::steady_clock::time_point deadline) {
    // poll ignores entries with a negative descriptor, so setting fd to -1 retires a pipe that has
    // ended.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&out_text, &err_text};
    int open_count = 2;
    while (open_count > 0) {
        // Worked out anew in each round, so a program that keeps writing cannot push the deadline
        // back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed writer may be reported as POLLHUP without POLLIN; the read that follows
            // then returns 0 and ends that pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return true;
}

// A line reads seconds, direction, byte count: "0.5 received 300" becomes 0.5, true, 300. The
// direction is the camera's view, so "received" means the program wrote the bytes. Lines that do
// not parse are skipped.
std::vector<LineBurst> timeline_of(const std::string& text) {
    std::vector<LineBurst> bursts;
    for (const std::string& line : lines_of(text)) {
        std::istringstream fields(line);
        LineBurst burst{};
        std::string direction;
        if (fields >> burst.seconds >> direction >> burst.bytes) {
            burst.from_program = direction == "received";
            bursts.push_back(burst);
        }
    }
    return bursts;
}

}  // namespace

// A file that cannot be opened gives an empty string and no error, so a record the camera never
// wrote shows up as an empty field of Result.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string samples_disk() { return std::string(E2E_SAMPLES_DIR) + "/disk.txt"; }
std::string sample(const std::string& file_name) {
    return read_file(std::string(E2E_SAMPLES_DIR) + "/" + file_name);
}
std::string fixture(const std::string& file_name) { return std::string(E2E_FIXTURES_DIR) + "/" + file_name; }
std::string scripted_peer() { return E2E_SCRIPTED_PEER; }
std::string mirvale() {
    const char* other = std::getenv("MIRVALE_E2E_MIRVALE");
    if (other == nullptr || *other == '\0') return E2E_MIRVALE;
    // The runs start it from their own working folders.
    char* absolute = realpath(other, nullptr);
    if (absolute == nullptr)
        throw std::runtime_error(std::string("MIRVALE_E2E_MIRVALE: no such program: ") + other);
    std::string path = absolute;
    std::free(absolute);
    return path;
}
std::string camera() { return E2E_CAMERA; }
std::string stderr_terminal() { return E2E_STDERR_TERMINAL; }
std::string terminal_session() { return E2E_TERMINAL_SESSION; }

// With before {"t.txt", "100"} and arguments {"4"}, the new arguments are t.txt, 100, the mirvale
// path and 4. The run is taken by value, so the caller's copy stays as it was.
Run through(Run run, const std::string& program, std::vector<std::string> before) {
    run.program = program;
    before.push_back(mirvale());
    before.insert(before.end(), run.args.begin(), run.args.end());
    run.args = before;
    return run;
}

bool Result::has_event(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
}

std::vector<std::string> Result::events_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    // A line shorter than the prefix does not match, since compare then sees only the shorter
    // text.
    for (const std::string& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
    return found;
}

std::string Result::report() const {
    std::string text;
    for (const std::string& v : violations) text += v + "\n";
    return text;
}

// Trouble in setting up a run throws, whereas a program that fails, crashes or runs too long is
// reported through the Result.
Result execute(const Run& run) {
    Folders folders = make_folders();
    // Makes the folder before each slash in turn: "a/b/c" makes a, then a/b. Failures of mkdir are
    // ignored because a parent often exists already.
    auto make_parents = [&folders](const std::string& name) {
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            mkdir((folders.work + "/" + name.substr(0, slash)).c_str(), 0755);
    };
    // The added slash makes the last component count as a parent too, so it is created as well.
    for (const std::string& folder : run.folders_before) make_parents(folder + "/");
    for (const auto& [name, content] : run.files_before) {
        make_parents(name);
        write_file(folders.work + "/" + name, content);
    }
    std::vector<std::string> argv = camera_command(run, folders);

    int out_pipe[2];
    int err_pipe[2];
    // Not inherited by the runs other threads start meanwhile, which would
    // hold this run's output open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ChildStart start = child_start(argv, run.environment, folders);
    // Taken before the fork, so the time limit and the elapsed time include starting the camera.
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        start_child(start, out_pipe[1], err_pipe[1]);
    }
    // Parent and child both do this, so the group exists before either goes on, whichever is
    // scheduled first. The kill on timeout relies on it.
    setpgid(pid, pid);
    // While the parent held a write end, the pipe would never report its end and drain would wait
    // until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);

    Result result;
    auto deadline = started + std::chrono::seconds(run.timeout_seconds);
    if (!drain(out_pipe[0], err_pipe[0], result.out, result.err, deadline)) {
        result.timed_out = true;
        // The negative number addresses the whole process group, so processes the camera started
        // are killed with it as long as they remain in that group.
        kill(-pid, SIGKILL);
        drain(out_pipe[0], err_pipe[0], result.out, result.err,
              std::chrono::steady_clock::now() + std::chrono::seconds(5));
    }
    int status = 0;
    // Only an interrupted wait is repeated. Reaping the child also provides the status decoded
    // below.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.elapsed_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Death by a signal follows the shell's convention: signal 11 gives 139. After a timeout the
    // status stays -1, so the harness's own SIGKILL is not reported as the program's result.
    if (!result.timed_out)
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    result.events = lines_of(read_file(folders.camera + "/events"));
    result.received = read_file(folders.camera + "/received");
    result.sent = read_file(folders.camera + "/sent");
    result.timeline = timeline_of(read_file(folders.camera + "/timeline"));
    result.violations = lines_of(read_file(folders.camera + "/report"));
    result.camera_log = read_file(folders.camera + "/log");
    // Has to come before remove_tree, which deletes these files.
    collect_files(folders.work, "", result);
    result.folder = folders.work;
    const char* keep = std::getenv("E2E_KEEP");
    // Removing the root takes the camera's records, state and home along with the working folder.
    // For E2E_KEEP only the first character is compared.
    if (!run.keep_folder && !(keep && *keep == '1')) remove_tree(folders.root);
    return result;
}

}  // namespace e2e
