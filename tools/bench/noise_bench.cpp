// SPDX-License-Identifier: MIT

#include "tools/bench/noise_bench.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/bench/bench_run.h"
#include "tools/bench/least_time.h"
#include "tools/bench/line_log.h"
#include "tools/bench/noise_outcome.h"

namespace bench {

namespace {

// Measures how the program recovers from line faults by running it many times over a simulated
// noisy line and comparing each result with the pictures the camera held. The pictures are made
// once and shared read-only; a list of jobs, clean runs first, is worked off by several threads,
// each job in a folder of its own. Results keep the index of their job, and the table is printed
// only after the last thread has ended. The clean runs have to succeed, because their least time
// is the divisor for the time figures of the noisy ones.
constexpr int picture_count = 10;
constexpr long long smallest = 60000;
constexpr long long largest = 300000;
constexpr int fast = 4;  // speed index of 115200 bps
constexpr int slow = 0;  // 9600 bps

struct noise_row {
    const char* title;
    const char* noise;  // --noise for the camera
    bool to_camera;     // --noise-to-camera: the program's bytes too
    int speed_index;    // mirvale's starting speed, where the camera answers
};

// The order is part of the command line: --rows counts these from 1, and the usage text in
// main.cpp lists them in this order. Move or insert a row and that text has to follow.
const noise_row rows[] = {
    {"bits 1e-6", "bit=1e-6", false, fast},          {"bits 1e-5", "bit=1e-5", false, fast},
    {"bits 1e-4", "bit=1e-4", false, fast},          {"lost bytes 1e-5", "drop=1e-5", false, fast},
    {"lost bytes 1e-4", "drop=1e-4", false, fast},   {"doubled bytes 1e-5", "dup=1e-5", false, fast},
    {"doubled bytes 1e-4", "dup=1e-4", false, fast}, {"bits 1e-5 both ways", "bit=1e-5", true, fast},
    {"bits 1e-4 both ways", "bit=1e-4", true, fast}, {"bits 1e-5 at 9600", "bit=1e-5", false, slow},
};
constexpr int row_count = sizeof rows / sizeof rows[0];

// Ten pictures from 60 to 300 KB, the sizes evenly apart: random bytes
// behind a JPEG start and a timestamp at data offset 50 (the picture's name).
std::vector<camera_picture> make_pictures() {
    std::vector<camera_picture> pictures;
    // The seed is fixed and the standard defines this generator's output, so each start of the
    // bench uses the same pictures and the results of two versions can be compared.
    std::mt19937 random(20260101);
    for (int i = 0; i < picture_count; ++i) {
        // Multiplying before dividing keeps the rounding below one byte and makes the last size
        // exact: i = 0 gives 60000, i = 1 gives 60000 + 240000 / 9 = 86666, and i = 9 gives
        // 300000.
        long long size = smallest + (largest - smallest) * i / (picture_count - 1);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        const unsigned char start[] = {0xFF, 0xD8, 0xFF, 0xE0};
        std::copy(start, start + 4, bytes.begin());
        // The pictures lie an hour apart, so no two carry the same timestamp.
        std::uint32_t stamp = 1056000000u + 3600u * static_cast<std::uint32_t>(i);
        // Written low byte first: the first stamp, 1056000000 or 0x3EF14800, becomes 00 48 F1 3E
        // at offsets 50 to 53.
        for (int k = 0; k < 4; ++k) bytes[50 + k] = static_cast<char>((stamp >> (8 * k)) & 0xFF);
        char name[64];
        std::snprintf(name, sizeof name, "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_%04d.JPG", i + 1);
        pictures.push_back({name, bytes});
    }
    return pictures;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string make_folder(const std::vector<camera_picture>& pictures) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirvale-bench-noise.XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot create a working folder in " + templ);
    std::string folder = name.data();
    // Closed on return, so the description is complete before the camera reads it.
    std::ofstream disk(folder + "/disk.txt");
    disk << "folder CTG_0001\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::string file = "camera-" + std::to_string(i + 1) + ".bin";
        // The unnamed stream is closed at the end of this statement, so each content file is fully
        // written before its line is added to the description.
        std::ofstream(folder + "/" + file, std::ios::binary) << pictures[i].bytes;
        // The description wants the bare name: what follows the last backslash, such as
        // AUT_0001.JPG.
        std::size_t slash = pictures[i].path.rfind('\\');
        disk << "file " << pictures[i].path.substr(slash + 1) << " content=" << file << "\n";
    }
    return folder;
}

std::vector<saved_file> saved_files(const std::string& folder) {
    std::vector<saved_file> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return files;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The comparison is case-sensitive. Files ending in .damaged.jpg match as well and go to
        // judge_outcome with the rest; the camera-N.bin files, which hold the originals, do not.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0)
            files.push_back({name, read_file(folder + "/" + name)});
    }
    closedir(dir);
    return files;
}

// row counts from 0 here, one less than the number in --rows. For a clean run the seed plays no
// part.
struct job {
    int row = -1;  // -1: a clean run
    int seed = 0;
    int speed_index = fast;
};

// A run at 9600 bps takes twelve times as long as one at 115200: so does
// its limit.
int limit_at(const noise_bench_options& o, int speed_index) {
    // The quotient of the speeds is 115200 / 9600 = 12, so the default limit of 3600 s becomes
    // 43200 s at 9600 bps and stays as it is at 115200.
    return static_cast<int>(o.limit_seconds *
                            (speed_bits_per_second(fast) / speed_bits_per_second(speed_index)));
}

std::string title_of(const job& j) {
    if (j.row >= 0) return rows[j.row].title;
    return j.speed_index == fast ? "clean"
                                 : "clean at " + std::to_string(speed_bits_per_second(j.speed_index));
}

// While made is false only error has a meaning, and the other figures must not be added to a sum.
// A clean run can have made set and still carry an error, when its logs could not be read as
// units.
struct job_result {
    bool made = false;
    std::string error;
    run_result run;
    noise_outcome outcome;
    int opens = 0;       // nameforfile requests for the pictures
    int most_opens = 0;  // of one picture
    noise_counts counts;
    double least_seconds = 0;  // the clean run only
    std::string folder;        // kept
};

job_result run_job(const noise_bench_options& o, const std::vector<camera_picture>& pictures, const job& j) {
    job_result r;
    std::string folder = make_folder(pictures);
    run_request request;
    request.camera = o.camera;
    request.mirvale = o.mirvale;
    request.folder = folder;
    request.disk = folder + "/disk.txt";
    request.paced = true;
    request.events = true;
    request.limit_seconds = limit_at(o, j.speed_index);
    request.arguments = {std::to_string(j.speed_index), "1"};
    if (j.row >= 0) {
        // The seed goes to the camera, so the runs of one row differ in their faults and not in
        // their pictures. A clean run gets no noise arguments.
        request.camera_arguments = {"--noise", rows[j.row].noise, "--noise-seed", std::to_string(j.seed)};
        if (rows[j.row].to_camera) request.camera_arguments.push_back("--noise-to-camera");
    }
    try {
        r.run = run_once(request);
        r.made = true;
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    if (r.made) {
        std::string events = read_file(folder + "/camera-events.txt");
        r.outcome = judge_outcome(pictures, saved_files(folder), read_file(folder + "/view.txt"));
        // Stopped, the program never came to its summary: its losses are
        // counted, not called silent.
        if (r.run.stopped) {
            r.outcome.silent = 0;
            r.outcome.silent_paths.clear();
        }
        // The total over the pictures gives the mean number of attempts in the table; the largest
        // count for one picture gives its maximum, which a mean would hide.
        for (const camera_picture& p : pictures) {
            int opens = opens_of(events, p.path);
            r.opens += opens;
            r.most_opens = std::max(r.most_opens, opens);
        }
        r.counts = noise_counts_of(events);
        // Only a clean run serves as a yardstick, so only its logs are taken apart. If that fails,
        // least_seconds stays 0, which run_noise_bench takes as having no yardstick.
        if (j.row < 0) {
            try {
                r.least_seconds = least_time(read_exchanges(r.run.received, r.run.sent)).least_seconds;
            } catch (const std::exception& e) {
                r.error = std::string("the clean run's line: ") + e.what();
            }
        }
    }
    // The path is only stored here; print_problems shows it after the table, next to the title and
    // seed it belongs to.
    if (o.keep) {
        r.folder = folder;
    } else {
        std::string command = "rm -rf '" + folder + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "mirvale-bench: could not remove %s\n", folder.c_str());
    }
    return r;
}

std::vector<job_result> run_all(const noise_bench_options& o, const std::vector<camera_picture>& pictures,
                                const std::vector<job>& jobs) {
    // Sized in advance, so the threads write to separate elements and never move the vector; that
    // is why storing a result needs no lock.
    std::vector<job_result> results(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    std::mutex print;
    auto work = [&]() {
        // next++ hands each index to exactly one thread. A thread that finishes early takes the
        // next job, so long and short runs even out without a fixed split.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            results[i] = run_job(o, pictures, jobs[i]);
            // The lock covers the increment of done as well as the output, so the progress lines
            // come out whole and with rising counts.
            std::lock_guard<std::mutex> lock(print);
            std::fprintf(stderr, "mirvale-bench: %d of %zu runs done (%s, seed %d: %.0f s)\n", ++done,
                         jobs.size(), title_of(jobs[i]).c_str(), jobs[i].seed, results[i].run.wall_seconds);
        }
    };
    std::vector<std::thread> workers;
    // No more threads than jobs, and at least one: 8 allowed and 3 jobs start 3.
    for (int w = 0; w < std::max(1, std::min<int>(o.jobs, static_cast<int>(jobs.size()))); ++w)
        workers.emplace_back(work);
    // The threads use the local variables above by reference, so they have to end before this
    // function returns.
    for (std::thread& t : workers) t.join();
    return results;
}

// "aut_1.jpg, aut_2.jpg, aut_3.jpg and 4 more"
std::string some_of(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
    return text;
}

// One line for each thing in a run that must never happen.
void print_problems(const std::string& name, const job& j, const job_result& r, int limit_seconds) {
    const char* title = name.c_str();
    if (!r.made) std::printf("  %s, seed %d: no run: %s\n", title, j.seed, r.error.c_str());
    if (r.run.stopped)
        std::printf("  %s, seed %d: still running after %d s, stopped\n", title, j.seed, limit_seconds);
    if (!r.outcome.damaged_final_names.empty())
        std::printf("  %s, seed %d: %zu DAMAGED FILES UNDER A FINAL NAME: %s\n", title, j.seed,
                    r.outcome.damaged_final_names.size(), some_of(r.outcome.damaged_final_names).c_str());
    if (!r.outcome.silent_paths.empty())
        std::printf("  %s, seed %d: %zu SILENT LOSSES (not whole, not named in the summary): %s\n", title,
                    j.seed, r.outcome.silent_paths.size(), some_of(r.outcome.silent_paths).c_str());
    if (!r.run.violations.empty()) {
        // Counts line ends: the camera's report is taken as one violation a line, of which only
        // the first is shown.
        std::size_t lines =
            static_cast<std::size_t>(std::count(r.run.violations.begin(), r.run.violations.end(), '\n'));
        std::string first = r.run.violations.substr(0, r.run.violations.find('\n'));
        std::printf("  %s, seed %d: the camera reports %zu violations, the first: %s\n", title, j.seed, lines,
                    first.c_str());
    }
    if (!r.folder.empty()) std::printf("  %s, seed %d: kept in %s\n", title, j.seed, r.folder.c_str());
}

}  // namespace

// Checks the rows, builds the jobs, runs them, and prints the table and then the problems. The
// result is the program's exit status. It tells whether the figures could be had, not how good
// they are: damaged, lost or stopped runs leave it at 0, while a run that could not be made, or a
// missing yardstick, gives 1.
int run_noise_bench(const noise_bench_options& o) {
    std::vector<camera_picture> pictures = make_pictures();
    long long total = 0;
    for (const camera_picture& p : pictures) total += static_cast<long long>(p.bytes.size());
    std::vector<int> chosen = o.rows;
    if (chosen.empty())
        for (int row = 1; row <= row_count; ++row) chosen.push_back(row);
    // Checked before the jobs are built, because the number is used as an index into rows from
    // there on.
    for (int row : chosen)
        if (row < 1 || row > row_count)
            throw std::invalid_argument("there is no row " + std::to_string(row) + " (1 to " +
                                        std::to_string(row_count) + ")");
    // A clean run at each speed of the rows, the yardstick of their times;
    // the slow runs first, as they take longest.
    std::vector<job> jobs;
    const int speeds[] = {slow, fast};
    for (int speed : speeds)
        if (std::any_of(chosen.begin(), chosen.end(),
                        [&](int row) { return rows[row - 1].speed_index == speed; }))
            jobs.push_back({-1, 0, speed});
    // Marks the border in jobs and results: below it the clean runs, from it on the noisy ones.
    std::size_t clean_runs = jobs.size();
    // With the default rows and 5 seeds this gives 2 clean runs, then 5 noisy ones at 9600 bps and
    // 45 at 115200, 52 jobs in all.
    for (int speed : speeds)
        for (int row : chosen)
            if (rows[row - 1].speed_index == speed)
                for (int seed = 1; seed <= o.seeds; ++seed) jobs.push_back({row - 1, seed, speed});

    std::printf("mirvale on a noisy line (%s)\n", o.mirvale.c_str());
    std::string seeds = o.seeds == 1 ? std::string("seed 1") : "seeds 1-" + std::to_string(o.seeds);
    std::printf(
        "Paced at 115200 bps (mirvale %d 1; the rows at 9600: mirvale %d 1), %d pictures of %lld-%lld KB\n"
        "(%lld bytes), faults on the camera's bytes after the greeting (both ways: on the program's too),\n"
        "%s for each row, %d runs at a time:\n",
        fast, slow, picture_count, smallest / 1000, largest / 1000, total, seeds.c_str(), o.jobs);
    std::fflush(stdout);
    std::vector<job_result> results = run_all(o, pictures, jobs);

    // Indexed by speed index. Only the speeds that the chosen rows use are filled in, and only
    // those are read below.
    double least_at[fast + 1] = {};
    bool yardstick = true;
    std::printf("\n");
    for (std::size_t i = 0; i < clean_runs; ++i) {
        const job_result& clean = results[i];
        std::string title = title_of(jobs[i]);
        // A least time of 0 would be a divisor later, so such a run counts as missing even when
        // the program itself ran.
        if (!clean.made || clean.least_seconds <= 0) {
            print_problems(title, jobs[i], clean, limit_at(o, jobs[i].speed_index));
            std::printf("  no %s run, no yardstick: %s\n", title.c_str(), clean.error.c_str());
            yardstick = false;
            continue;
        }
        least_at[jobs[i].speed_index] = clean.least_seconds;
        std::printf("  %s run: %d of %d whole, wall %.3f s, least time %.3f s, ratio %.4f, status %d\n",
                    title.c_str(), clean.outcome.whole, picture_count, clean.run.wall_seconds,
                    clean.least_seconds, clean.run.wall_seconds / clean.least_seconds, clean.run.exit_status);
    }
    // Reached after the noisy runs have been made too; without the divisor their time column
    // cannot be worked out, so no table is printed.
    if (!yardstick) return 1;
    std::printf("\n  %-19s %9s %7s %5s %6s %8s %12s %15s %6s %7s %5s %s\n", "faults", "whole", "damaged",
                "lost", "silent", "damaged", "attempts a", "wall / clean", "status", "stopped", "judge",
                "faults made");
    std::printf("  %-19s %9s %7s %5s %6s %8s %12s %15s %6s %7s %5s %s\n", "", "", "", "", "loss", "as final",
                "picture", "least time", "not 0", "", "", "(flips, lost,");
    std::printf("  %-19s %9s %7s %5s %6s %8s %6s %5s %7s %7s %6s %7s %5s %s\n", "", "", "", "", "", "",
                "mean", "max", "mean", "max", "", "", "", "doubled)");
    bool all_made = true;
    // The lines follow the order given in --rows, not the order in which the jobs were run.
    for (int chosen_row : chosen) {
        int row = chosen_row - 1;
        noise_outcome sum;
        int opens = 0, most = 0, status = 0, stopped = 0, judged = 0, runs = 0;
        double ratio_sum = 0, ratio_max = 0;
        noise_counts counts;
        for (std::size_t i = clean_runs; i < jobs.size(); ++i) {
            if (jobs[i].row != row) continue;
            const job_result& r = results[i];
            // A run that could not be made is left out of runs, so its ten pictures count neither
            // as lost nor in the total behind the slash.
            if (!r.made) {
                all_made = false;
                continue;
            }
            ++runs;
            sum.whole += r.outcome.whole;
            sum.damaged += r.outcome.damaged;
            sum.lost += r.outcome.lost;
            sum.silent += r.outcome.silent;
            sum.damaged_final += r.outcome.damaged_final;
            opens += r.opens;
            most = std::max(most, r.most_opens);
            status += r.run.exit_status != 0 ? 1 : 0;
            stopped += r.run.stopped ? 1 : 0;
            judged += r.run.violations.empty() ? 0 : 1;
            // The divisor is the clean run's least time and not one of this run's own, so bytes
            // sent again and time spent waiting raise the ratio. A noisy run of 90 s against a
            // clean least time of 60 s gives 1.500.
            double ratio = r.run.wall_seconds / least_at[rows[row].speed_index];
            ratio_sum += ratio;
            ratio_max = std::max(ratio_max, ratio);
            counts.flips += r.counts.flips;
            counts.drops += r.counts.drops;
            counts.dups += r.counts.dups;
        }
        char whole[32];
        std::snprintf(whole, sizeof whole, "%d/%d", sum.whole, runs * picture_count);
        // The 1.0 avoids a division by zero when no run of the row was made; the mean then prints
        // as 0.00.
        double pictures_run = runs > 0 ? static_cast<double>(runs * picture_count) : 1.0;
        std::printf("  %-19s %9s %7d %5d %6d %8d %6.2f %5d %7.3f %7.3f %3d/%-2d %7d %5d %lld, %lld, %lld\n",
                    rows[row].title, whole, sum.damaged, sum.lost, sum.silent, sum.damaged_final,
                    opens / pictures_run, most, runs ? ratio_sum / runs : 0.0, ratio_max, status, runs,
                    stopped, judged, counts.flips, counts.drops, counts.dups);
    }
    std::printf(
        "\n  whole: the camera's bytes under a final name; damaged: kept as *.damaged.jpg; lost: neither.\n"
        "  silent loss: not whole and not named in the summary on standard error; damaged as final:\n"
        "  *.jpg files that are no picture's bytes. Attempts: the camera's opens of each picture.\n"
        "  Wall / clean least time: against the clean run at the row's speed. Both ways: the program's\n"
        "  bytes cross the noise too (--noise-to-camera). Stopped: runs still going after %d s (at 9600\n"
        "  bps: %d s), killed (their losses are not called silent). Judge: runs whose camera reported a\n"
        "  protocol violation. Faults made: in both directions.\n",
        o.limit_seconds, limit_at(o, slow));
    // Goes through the clean runs as well, since they too can be stopped, lose pictures or have a
    // folder that was kept.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        print_problems(title_of(jobs[i]), jobs[i], results[i], limit_at(o, jobs[i].speed_index));
    std::fflush(stdout);
    return all_made ? 0 : 1;
}

}  // namespace bench
