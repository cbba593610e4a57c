// SPDX-License-Identifier: MIT
// mirvale-bench: how close mirvale comes to the line's own limit.
//
// Runs the real mirvale against the simulated camera paced at the speed of
// the line (every byte takes 10 bit times, both ways) and prints, for each
// speed, the wall time, the least time the protocol allows for the same
// bytes (least_time.h), their ratio, the payload's share of the bytes on the
// line, mirvale's CPU time per MB and its peak resident memory; then unpaced
// runs of one small and one large file for the memory figure and the
// throughput through a pseudo-terminal when the line is not the limit; and
// a paced re-run at 115200 bps with --skip-existing into the folder of a
// first run, against that run and against its own least time.
// With --noise it measures recovery instead (noise_bench.h).
// 1 KB = 1000 bytes, 1 MB = 1000000 bytes.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/frame_format.h"
#include "tools/bench/bench_run.h"
#include "tools/bench/call_count.h"
#include "tools/bench/least_time.h"
#include "tools/bench/line_log.h"
#include "tools/bench/noise_bench.h"

using namespace bench;

namespace {

// Turns the command line into one of three modes and prints the figures of that mode. In the
// normal mode a figure starts with a working folder and a disk description, goes through one run
// of the two programs, and ends as a pair: what the run measured, and the least time worked out
// from the bytes that the same run put on the line. The print functions only compare and format
// such pairs. A run that fails throws up to main, which ends the program with status 1, so figures
// printed before it stay on standard output and later runs are not made.
struct options {
    long long total = 250000;  // bytes of pictures in the paced runs
    int files = 5;
    // The braces make a list of two elements, 4 and then 0; parentheses would make four zeros. The
    // runs are made in the order of the list.
    std::vector<int> speeds{4, 0};                          // speed indexes of the paced runs
    std::vector<long long> memory_sizes{100000, 10000000};  // one file each, unpaced
    int repeat = 1;                                         // paced runs per speed
    bool rerun = true;                                      // the --skip-existing re-run
    bool count_calls = true;                                // a counted run after the paced ones
    bool keep = false;
    bool help = false;
    bool noise = false;  // the noise mode instead
    int seeds = 5;
    int jobs = 8;
    int limit = 3600;
    std::vector<int> rows;  // noise mode: the rows to run; empty: all
    // Instead of runs: the least time of a run whose camera logs these are.
    std::string least_received, least_sent;
    std::string camera;
    std::string mirvale;
};

// Printed on standard error after a bad command line and on standard output for --help. The
// defaults are plain text here, so a default changed in options has to be changed here too.
const char usage[] =
    "usage: mirvale-bench [--total BYTES] [--files N] [--speeds LIST|none] [--repeat N]\n"
    "                     [--memory SIZE,SIZE|none] [--no-rerun] [--no-calls] [--camera PATH]\n"
    "                     [--mirvale PATH] [--keep]\n"
    "       mirvale-bench --least-time RECEIVED SENT\n"
    "       mirvale-bench --noise [--seeds N] [-j N] [--limit S] [--rows LIST] [--camera PATH]\n"
    "                     [--mirvale PATH] [--keep]\n"
    "  --total BYTES   bytes of pictures in the paced runs (default 250000)\n"
    "  --files N       number of pictures they are split into (default 5)\n"
    "  --speeds LIST   speed indexes of the paced runs, 0 (9600) to 4 (115200) (default 4,0)\n"
    "  --repeat N      paced runs per speed; the run with the median ratio is shown (default 1)\n"
    "  --memory LIST   file sizes of the unpaced runs (default 100000,10000000)\n"
    "  --no-rerun      leave out the re-run with --skip-existing at 115200 bps\n"
    "  --no-calls      leave out the paced run under strace -f -c that counts mirvale's system\n"
    "                  calls (made when strace is on PATH)\n"
    "  --camera PATH   the simulated camera (default: next to this program)\n"
    "  --mirvale PATH  the program (default: next to this program)\n"
    "  --keep          keep the working folders and say where they are\n"
    "  --least-time    instead: the least time, the frames and the turns of the run that the\n"
    "                  simulated camera's --received and --sent logs hold, on one line\n"
    "  --noise         instead: 10 pictures at 115200 bps over a noisy line, each kind and rate\n"
    "                  of fault with several seeds, against a clean run\n"
    "  --seeds N       noise mode: seeds 1 to N for each row (default 5)\n"
    "  -j N            noise mode: runs at the same time (default 8)\n"
    "  --limit S       noise mode: stop a run still going after S seconds (default 3600; twelve\n"
    "                  times as long at 9600 bps)\n"
    "  --rows LIST     noise mode: only these rows, numbered from 1 in the table's order: bits\n"
    "                  flipped 1e-6, 1e-5, 1e-4; bytes lost 1e-5, 1e-4; doubled 1e-5, 1e-4; bits\n"
    "                  flipped both ways 1e-5, 1e-4; bits flipped 1e-5 at 9600 bps (default all)\n";

// Finds a program in the folder of the running one: if that is /opt/bin/mirvale-bench, the name
// mirvale gives /opt/bin/mirvale. When the link cannot be read the path stays empty, no slash is
// found, and the result is ./mirvale.
std::string beside_me(const char* name) {
    char self[PATH_MAX] = {};
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + name;
}

// Accepts a text only when stoll uses it up to its last character. "12x" stops with used at 2 of 3
// and is refused. For an empty text or a number too large for long long, stoll throws, used stays
// 0, and the same message results. Negative numbers pass; their range is left to the caller.
long long number(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
    }
    if (used == 0 || used != text.size())
        throw std::invalid_argument(option + ": '" + text + "' is not a number");
    return value;
}

// "none", or numbers separated by commas.
std::vector<long long> numbers(const std::string& option, const std::string& text) {
    std::vector<long long> values;
    if (text == "none") return values;
    std::size_t at = 0;
    // With "4,0" the loop takes 4, moves at to 2, takes 0, and ends with at at 4. The <= matters
    // for a trailing comma: "4," gives an empty last item, which number() refuses, where < would
    // drop it silently.
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        values.push_back(number(option, text.substr(at, comma - at)));
        at = comma + 1;
    }
    return values;
}

// Reads the words from left to right: first the options that stand alone, then --least-time with
// its two values, then those with one value. A later option replaces an earlier one of the same
// name, except --rows, whose lists add up. Range checks come after the loop, so they cover the
// defaults as well. Problems are thrown as std::invalid_argument, which main answers with the
// usage text and status 2.
options parse(int argc, char** argv) {
    options o;
    o.camera = beside_me("mirvale-simulated-camera");
    o.mirvale = beside_me("mirvale");
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep" || a == "-h" || a == "--help") {
            (a == "--keep" ? o.keep : o.help) = true;
            continue;
        }
        if (a == "--no-rerun" || a == "--no-calls") {
            (a == "--no-rerun" ? o.rerun : o.count_calls) = false;
            continue;
        }
        if (a == "--noise") {
            o.noise = true;
            continue;
        }
        if (a == "--least-time") {
            // Both values must exist: the last index read is i + 2, which has to be below argc.
            if (i + 2 >= argc)
                throw std::invalid_argument("--least-time needs the received and the sent log");
            o.least_received = argv[++i];
            o.least_sent = argv[++i];
            continue;
        }
        // The options from here on take one value, so it is fetched once, before the name is
        // compared.
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + a);
        std::string v = argv[++i];
        if (a == "--total")
            o.total = number(a, v);
        else if (a == "--repeat")
            o.repeat = static_cast<int>(number(a, v));
        else if (a == "--files")
            o.files = static_cast<int>(number(a, v));
        else if (a == "--seeds")
            o.seeds = static_cast<int>(number(a, v));
        else if (a == "-j" || a == "--jobs")
            o.jobs = static_cast<int>(number(a, v));
        else if (a == "--limit")
            o.limit = static_cast<int>(number(a, v));
        else if (a == "--rows")
            for (long long row : numbers(a, v)) o.rows.push_back(static_cast<int>(row));
        else if (a == "--camera")
            o.camera = v;
        else if (a == "--mirvale")
            o.mirvale = v;
        else if (a == "--memory")
            o.memory_sizes = numbers(a, v);
        else if (a == "--speeds") {
            // The default list has to go first, or the given speeds would be added behind 4 and 0.
            // With "none" the list stays empty and no paced run by speed is made.
            o.speeds.clear();
            for (long long index : numbers(a, v)) {
                // Checked while still a long long, so a huge number cannot be cut down by the cast
                // into one that looks valid.
                if (index < 0 || index > 4)
                    throw std::invalid_argument("speed index " + std::to_string(index) + " is not 0-4");
                o.speeds.push_back(static_cast<int>(index));
            }
        } else {
            throw std::invalid_argument("unknown option " + a);
        }
    }
    // With total at least as large as files, the division in make_folder gives each picture one
    // byte or more.
    if (o.files < 1 || o.total < o.files) throw std::invalid_argument("--total must give every file a byte");
    if (o.repeat < 1) throw std::invalid_argument("--repeat must be 1 or more");
    if (o.seeds < 1 || o.seeds > 1000) throw std::invalid_argument("--seeds must be 1 to 1000");
    if (o.jobs < 1 || o.jobs > 256) throw std::invalid_argument("-j must be 1 to 256");
    if (o.limit < 10 || o.limit > 86400) throw std::invalid_argument("--limit must be 10 to 86400 seconds");
    // The programs run in working folders of their own.
    for (std::string* path : {&o.camera, &o.mirvale}) {
        char resolved[PATH_MAX];
        // realpath gives an absolute path and fails for one that does not exist, so a missing
        // program is reported before a run starts.
        if (realpath(path->c_str(), resolved) == nullptr) throw std::invalid_argument("no program " + *path);
        *path = resolved;
    }
    return o;
}

// Throws when the file cannot be opened, so a mistyped log name is not taken for an empty log.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh working folder with a disk description: one CTG_ folder, `files`
// AUT pictures that add up to `total` bytes of generated content.
std::string make_folder(long long total, int files) {
    char pattern[] = "/tmp/mirvale-bench.XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = tmp && *tmp ? std::string(tmp) + "/mirvale-bench.XXXXXX" : pattern;
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer that ends in a zero.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot create a working folder in " + templ);
    std::string folder = name.data();
    // The stream is closed when the function returns, which puts the whole description on disk
    // before a camera is started on it.
    std::ofstream disk(folder + "/disk.txt");
    disk << "folder CTG_0001\n";
    for (int i = 0; i < files; ++i) {
        // The last picture takes the remainder, so the sizes add up to total exactly: 250000 bytes
        // in 3 files are 83333, 83333 and 83334. measure_in relies on this when it compares the
        // saved bytes with total.
        long long size = total / files + (i == files - 1 ? total % files : 0);
        char line[128];
        std::snprintf(line, sizeof line, "file AUT_%04d.JPG size=%lld pattern=random:%d\n", i + 1, size,
                      i + 1);
        disk << line;
    }
    return folder;
}

// A folder that cannot be removed costs only a message on standard error; the figures of the run
// still count.
void remove_folder(const std::string& folder, bool keep) {
    if (keep) {
        std::printf("  (kept in %s)\n", folder.c_str());
        return;
    }
    std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "mirvale-bench: could not remove %s\n", folder.c_str());
}

// Both halves come from the same run. The least time depends on the bytes that this run exchanged,
// so a ratio must not mix the halves of two runs.
struct measured {
    run_result run;
    line_time line;
};

// Each run in its folder: `strace` (when not empty) counts its system calls.
struct run_setting {
    bool paced = true;
    std::vector<std::string> options_first;
    std::string strace;
};

// One run in `folder`; it must leave exactly the pictures of the disk there.
// A run that went wrong keeps its folder and throws.
measured measure_in(const options& o, const std::string& folder, long long total, int files, int speed_index,
                    const run_setting& setting = {}) {
    run_request request;
    request.camera = o.camera;
    request.mirvale = o.mirvale;
    request.folder = folder;
    request.disk = folder + "/disk.txt";
    request.paced = setting.paced;
    request.strace = setting.strace;
    request.arguments = setting.options_first;
    // The options go before the two positional arguments: the re-run at speed index 4 is started
    // with --skip-existing 4 1.
    request.arguments.insert(request.arguments.end(), {std::to_string(speed_index), "1"});
    measured m;
    m.run = run_once(request);
    m.line = least_time(read_exchanges(m.run.received, m.run.sent));
    // A zero exit status is not enough: the camera must report no violation, and the number and
    // total size of the pictures must match too. For a re-run the same totals hold, because it
    // works in the folder of the first run.
    bool whole = m.run.exit_status == 0 && m.run.violations.empty() && m.run.pictures == files &&
                 m.run.picture_bytes == total;
    if (!whole) {
        std::printf("  THE RUN WENT WRONG: exit status %d, %d of %d pictures, %lld of %lld bytes%s%s\n",
                    m.run.exit_status, m.run.pictures, files, m.run.picture_bytes, total,
                    m.run.violations.empty() ? "" : "; the camera reports:\n", m.run.violations.c_str());
    }
    if (!whole) {
        // The true stands in for --keep: the folder stays whatever the options say, and its path
        // is printed.
        remove_folder(folder, true);
        throw std::runtime_error("no figures from a run that went wrong");
    }
    return m;
}

measured measure(const options& o, long long total, int files, int speed_index,
                 const run_setting& setting = {}) {
    // A new folder for each run, so no pictures of an earlier run are there. When measure_in
    // throws, the removal below is not reached.
    std::string folder = make_folder(total, files);
    measured m = measure_in(o, folder, total, files, speed_index, setting);
    remove_folder(folder, o.keep);
    return m;
}

double cpu_seconds(const run_result& r) { return r.user_seconds + r.system_seconds; }

// A paced run of its own under strace -f -c: every system call of mirvale,
// from its start to its exit, against the frames it received.
void print_system_calls(const options& o, int speed_index) {
    if (!o.count_calls) return;
    // Only the number of calls and of frames is used from this run. Tracing slows a program down,
    // so its times would not be comparable with those of the plain runs.
    run_setting counted;
    counted.strace = find_strace();
    if (counted.strace.empty()) {
        std::printf("  system calls         not counted: no strace on PATH\n");
        return;
    }
    std::fflush(stdout);
    measured m = measure(o, o.total, o.files, speed_index, counted);
    long long frames = m.line.camera_bytes / frame_size;
    // A negative count stands for a summary that could not be had; no frames would mean a division
    // by zero below.
    if (m.run.system_calls < 0 || frames == 0) {
        std::printf("  system calls         not counted: strace gave no summary\n");
        return;
    }
    std::printf(
        "  system calls         %9lld  in the whole run = %.2f a frame received (%lld frames;\n"
        "                                    strace -f -c, a paced run of its own)\n",
        m.run.system_calls, static_cast<double>(m.run.system_calls) / static_cast<double>(frames), frames);
}

void print_paced(const options& o, int speed_index) {
    long bps = speed_bits_per_second(speed_index);
    std::printf("\nPaced at %ld bps (mirvale %d 1), %d pictures, %lld bytes:\n", bps, speed_index, o.files,
                o.total);
    // Standard output is fully buffered when it goes to a file or a pipe; without the flush the
    // heading would not show until much later, as the runs can take minutes.
    std::fflush(stdout);
    std::vector<measured> runs;
    for (int i = 0; i < o.repeat; ++i) {
        runs.push_back(measure(o, o.total, o.files, speed_index));
        if (o.repeat > 1) {
            const measured& r = runs.back();
            std::printf("  run %d: wall %.3f s, ratio %.4f\n", i + 1, r.run.wall_seconds,
                        r.run.wall_seconds / r.line.least_seconds);
            std::fflush(stdout);
        }
    }
    // Sorted by ratio and not by wall time, since each run has a least time of its own.
    std::sort(runs.begin(), runs.end(), [](const measured& a, const measured& b) {
        return a.run.wall_seconds / a.line.least_seconds < b.run.wall_seconds / b.line.least_seconds;
    });
    // The middle of the sorted runs: index 0 of one run, 1 of three. Of an even number it is the
    // higher of the two middle ones, index 2 of four.
    const measured& m = runs[runs.size() / 2];
    const line_time& t = m.line;
    long long on_line = t.program_bytes + t.camera_bytes;
    // What the least time saves against sending and pausing strictly one after the other. With 10
    // s of bytes, 2 s of pauses and a least time of 11.5 s, the overlap is 0.5 s.
    double overlap = t.line_seconds + t.pause_seconds - t.least_seconds;
    if (o.repeat > 1) std::printf("  the run with the median ratio:\n");
    std::printf("  wall time            %9.3f s\n", m.run.wall_seconds);
    std::printf(
        "  least time           %9.3f s  (bytes on the line %.3f s + pauses %.0f s - %.3f s the line\n"
        "                                    carries during pauses and after the program's last read)\n",
        t.least_seconds, t.line_seconds, t.pause_seconds, overlap);
    std::printf("  ratio                %9.4f\n", m.run.wall_seconds / t.least_seconds);
    // The excess shared out over the turns, in milliseconds: 0.5 s over the least in 1000 turns is
    // 0.50 ms a turn.
    std::printf("  over the least       %9.3f s in %d turns (%.2f ms a turn)\n",
                m.run.wall_seconds - t.least_seconds, t.turns,
                1000.0 * (m.run.wall_seconds - t.least_seconds) / t.turns);
    std::printf("  speed attempts       %9d  (%d unanswered)\n", t.speed_attempts, t.failed_attempts);
    std::printf("  bytes on the line    %9lld  (mirvale %lld, camera %lld); payload %lld = %.1f %%\n",
                on_line, t.program_bytes, t.camera_bytes, m.run.picture_bytes,
                100.0 * static_cast<double>(m.run.picture_bytes) / static_cast<double>(on_line));
    std::printf(
        "  mirvale CPU          %9.3f s  (user %.3f, system %.3f) = %.3f s per MB, %.2f %% of the wall "
        "time\n",
        cpu_seconds(m.run), m.run.user_seconds, m.run.system_seconds,
        cpu_seconds(m.run) / (static_cast<double>(m.run.picture_bytes) / 1e6),
        100.0 * cpu_seconds(m.run) / m.run.wall_seconds);
    // This makes one more run, but the lines printed after it are still about the median run m.
    print_system_calls(o, speed_index);
    std::printf("  peak resident memory %9ld KB\n", m.run.max_resident_kb);
    // An estimate, not a measurement: one full timer period is added for each turn. 1000 turns add
    // up to 16 s at 16 ms, and up to 1 s at 1 ms.
    std::printf(
        "  USB adapter latency  %d turns: a 16 ms latency timer adds up to %.3f s (ratio %.4f),\n"
        "                       1 ms up to %.3f s (ratio %.4f)\n",
        t.turns, t.turns * 0.016, (m.run.wall_seconds + t.turns * 0.016) / t.least_seconds, t.turns * 0.001,
        (m.run.wall_seconds + t.turns * 0.001) / t.least_seconds);
    std::fflush(stdout);
}

// The camera again, into the folder that holds its pictures: each picture
// costs its open, prepare and release and its first chunk.
void print_rerun(const options& o) {
    constexpr int index = 4;
    std::printf(
        "\nPaced at %ld bps (mirvale %d 1), %d pictures, %lld bytes, then the re-run\n"
        "(mirvale --skip-existing %d 1) into the same folder:\n",
        speed_bits_per_second(index), index, o.files, o.total, index);
    std::fflush(stdout);
    // The folder is made here and not by measure(), because both runs need the same one: the
    // second must find the pictures that the first saved. It is removed only after both.
    std::string folder = make_folder(o.total, o.files);
    measured first = measure_in(o, folder, o.total, o.files, index);
    run_setting skipping;
    skipping.options_first = {"--skip-existing"};
    measured again = measure_in(o, folder, o.total, o.files, index, skipping);
    remove_folder(folder, o.keep);
    // From here t is the re-run's line; the first run's figures are read from first.line.
    const line_time& t = again.line;
    std::printf("  first run            %9.3f s wall, %.3f s least\n", first.run.wall_seconds,
                first.line.least_seconds);
    std::printf("  re-run wall time     %9.3f s\n", again.run.wall_seconds);
    std::printf("  re-run least time    %9.3f s  (bytes on the line %.3f s + pauses %.0f s)\n",
                t.least_seconds, t.line_seconds, t.pause_seconds);
    // The re-run's wall time as a part of the first one's: 3 s after a first run of 12 s prints
    // 0.2500 and 9.000 s saved.
    std::printf("  against the first    %9.4f  (%.3f s saved)\n",
                again.run.wall_seconds / first.run.wall_seconds,
                first.run.wall_seconds - again.run.wall_seconds);
    std::printf("  against its least    %9.4f  (%.3f s over it in %d turns)\n",
                again.run.wall_seconds / t.least_seconds, again.run.wall_seconds - t.least_seconds, t.turns);
    std::printf("  bytes on the line    %9lld  (mirvale %lld, camera %lld; the first run %lld)\n",
                t.program_bytes + t.camera_bytes, t.program_bytes, t.camera_bytes,
                first.line.program_bytes + first.line.camera_bytes);
    std::fflush(stdout);
}

// One run at speed index 4 with a single picture of the given size, so the memory figures of a
// small and a large size can be compared directly.
void print_unpaced(const options& o, long long size) {
    std::printf("\nUnpaced (mirvale 4 1), one picture of %lld bytes:\n", size);
    std::fflush(stdout);
    run_setting unpaced;
    unpaced.paced = false;
    measured m = measure(o, size, 1, 4, unpaced);
    // The pauses belong to the protocol and are waited out even when the camera does not pace its
    // bytes, so they are taken off before the throughput is worked out. A 10000000 byte picture
    // with 4.5 s of wall time and 4 s of pauses moves in 0.5 s, which is 20000 KB/s.
    double moving = m.run.wall_seconds - m.line.pause_seconds;
    std::printf("  wall time            %9.3f s  (%.0f s of it the prescribed pauses)\n", m.run.wall_seconds,
                m.line.pause_seconds);
    std::printf("  throughput           %9.0f KB/s without the pauses\n",
                static_cast<double>(m.run.picture_bytes) / 1000.0 / moving);
    std::printf("  mirvale CPU          %9.3f s  (user %.3f, system %.3f) = %.3f s per MB\n",
                cpu_seconds(m.run), m.run.user_seconds, m.run.system_seconds,
                cpu_seconds(m.run) / (static_cast<double>(m.run.picture_bytes) / 1e6));
    std::printf("  peak resident memory %9ld KB\n", m.run.max_resident_kb);
    std::fflush(stdout);
}

}  // namespace

// Returns 0 when the chosen mode came to its end, 1 when a run or a log failed, and 2 for a
// command line that parse refuses. In noise mode the status is the one run_noise_bench returns.
int main(int argc, char** argv) {
    options o;
    try {
        o = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirvale-bench: %s\n%s", e.what(), usage);
        return 2;
    }
    if (o.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    // Comes before the noise mode and starts no program: the two logs alone give the figures. The
    // frames are the camera's bytes divided by the frame size.
    if (!o.least_received.empty()) {
        try {
            line_time t = least_time(read_exchanges(file_bytes(o.least_received), file_bytes(o.least_sent)));
            std::printf("least %.6f s, frames %lld, turns %d\n", t.least_seconds, t.camera_bytes / frame_size,
                        t.turns);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mirvale-bench: %s\n", e.what());
            return 1;
        }
    }
    // Only these options reach the noise mode; sizes, speeds and repeats of the normal mode play
    // no part in it. The row numbers are checked over there, so a wrong one ends here with status
    // 1 and no usage text.
    if (o.noise) {
        noise_bench_options n;
        n.camera = o.camera;
        n.mirvale = o.mirvale;
        n.seeds = o.seeds;
        n.jobs = o.jobs;
        n.limit_seconds = o.limit;
        n.rows = o.rows;
        n.keep = o.keep;
        try {
            return run_noise_bench(n);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mirvale-bench: %s\n", e.what());
            return 1;
        }
    }
    // One try around all the runs: the first that fails ends the series.
    try {
        std::printf("mirvale against the simulated camera (%s)\n", o.mirvale.c_str());
        for (int index : o.speeds) print_paced(o, index);
        for (long long size : o.memory_sizes) print_unpaced(o, size);
        if (o.rerun) print_rerun(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirvale-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
