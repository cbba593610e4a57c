// SPDX-License-Identifier: MIT
// A power cut at every point of an import, in the manner of ALICE
// (Pillai et al., OSDI 2014): the file-system calls of the runs are
// recorded with strace, and for each point of that sequence every state the
// disk may be left in (power_cut_model.h says which) is built, checked
// (crash_invariants.h), then re-run with --new-only and, apart, with
// --skip-existing, and checked again.  Two sequences:
//   - one import of four pictures into an empty folder;
//   - the same import killed just after it made a month's folder, before
//     that folder's entry was on disk, then its re-run with --new-only: a
//     kill loses nothing a later power cut needs to find.
// The test prints the crash points, the states tried and the
// vulnerabilities found: each invariant broken somewhere, with one state
// that breaks it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/crash_invariants.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/power_cut_model.h"

namespace {

constexpr char calls_log[] = "calls.log";
const std::string file_calls =
    "open,openat,creat,close,dup,dup2,dup3,write,pwrite64,writev,pwritev,pwritev2,lseek,ftruncate,truncate,"
    "fallocate,fsync,fdatasync,sync,syncfs,sync_file_range,rename,renameat,renameat2,link,linkat,unlink,"
    "unlinkat,mkdir,mkdirat,rmdir,copy_file_range,sendfile";
// Every combination of the changes not yet on disk, up to this many of them.
constexpr std::size_t exhaustive = 8;
// Re-runs at once: they spend their time in the protocol's pauses.
constexpr unsigned parallel_runs = 16;

std::string tracing(const std::string& more = "") {
    return crash::under_strace(std::string("-o ") + calls_log + " -xx -s 100000 -e trace=" + file_calls +
                               more);
}

// A traced run: its result, and the log taken out of its files.
struct Traced {
    e2e::Result result;
    std::string log;
};

Traced traced(e2e::Run run) {
    Traced t{e2e::execute(run), ""};
    t.log = t.result.files[calls_log];
    t.result.files.erase(calls_log);
    return t;
}

std::string hex_of(const std::string& text) {
    std::string hex;
    for (unsigned char c : text) {
        char part[5];
        std::snprintf(part, sizeof part, "\\x%02x", c);
        hex += part;
    }
    return hex;
}

// The rank among the log's fsync calls of the first one after the line
// that makes `folder`.
int fsync_after_making(const std::string& log, const std::string& folder) {
    std::istringstream lines(log);
    bool made = false;
    int rank = 0;
    for (std::string line; std::getline(lines, line);) {
        made = made || (line.rfind("mkdirat(", 0) == 0 && line.find(hex_of(folder)) != std::string::npos);
        if (line.rfind("fsync(", 0) != 0) continue;
        ++rank;
        if (made) return rank;
    }
    return 0;
}

crash::Files without_record(crash::Files files) {
    for (auto it = files.begin(); it != files.end();)
        it = it->first.rfind(crash::record_file, 0) == 0 ? files.erase(it) : std::next(it);
    return files;
}

// What the model says the runs left, everything kept.
power_cut::Disk everything_kept(const power_cut::Recording& recording) {
    power_cut::State state;
    state.point = recording.ops.size();
    state.kept.assign(state.point, true);
    return power_cut::disk_of(recording, state);
}

// One sequence of runs whose crash points are tried.
struct Sequence {
    std::string name;
    power_cut::Recording recording;
    std::size_t first_point = 0;  // the crash points tried: from here to the end
    crash::Files last_files;      // what the last run left: its record
};

// The record's file holding its first `rows` rows, from the last run's.
class Records {
public:
    explicit Records(const crash::Files& last) : last_(last) {}

    const std::string& with_rows(std::size_t rows) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = made_.find(rows);
        if (found != made_.end()) return found->second;
        return made_[rows] = make(rows);
    }

private:
    crash::Files last_;
    std::map<std::size_t, std::string> made_;
    std::mutex mutex_;

    std::string make(std::size_t rows) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/mirvale-power-cut.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        const std::string folder = buffer.data();
        const std::string path = folder + "/" + crash::record_file;
        for (const char* suffix : {"", "-wal"}) {
            auto file = last_.find(std::string(crash::record_file) + suffix);
            if (file == last_.end()) continue;
            FILE* out = std::fopen((path + suffix).c_str(), "wb");
            std::fwrite(file->second.data(), 1, file->second.size(), out);
            std::fclose(out);
        }
        sqlite3* db = nullptr;
        std::string sql = "DELETE FROM pictures WHERE id NOT IN (SELECT id FROM pictures ORDER BY id LIMIT " +
                          std::to_string(rows) + ")";
        bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);  // the last connection folds the log into the file
        std::string bytes = e2e::read_file(path);
        std::filesystem::remove_all(folder);
        if (!done) throw std::runtime_error("cannot cut the record to its first rows");
        return bytes;
    }
};

// The report's lines the runs wrote before the cut (each a write of its own,
// the count going back to 0 where the report is made again).
std::size_t report_lines_written(const power_cut::Recording& recording, std::size_t point) {
    auto found = recording.paths.find(crash::report_file);
    if (found == recording.paths.end()) return 0;
    std::size_t lines = 0;
    for (std::size_t j = 0; j < point; ++j) {
        const power_cut::Op& op = recording.ops[j];
        if (op.kind != power_cut::Op::Kind::data || op.inode != found->second) continue;
        lines = op.truncate ? 0 : lines + 1;
    }
    return lines;
}

std::size_t whole_lines(const crash::Files& files) {
    auto report = files.find(crash::report_file);
    std::size_t lines = 0;
    if (report != files.end())
        for (char c : report->second) lines += c == '\n';
    return lines;
}

// A state to re-run from, and where it came from.
struct Start {
    crash::Files files;
    std::vector<std::string> folders;
    std::vector<crash::Row> rows;
    std::string example;
};

struct Tally {
    std::size_t points = 0, states = 0, reruns = 0;
    std::size_t every_combination = 0;            // points where every combination was tried
    std::map<std::string, std::string> problems;  // each invariant broken -> one state that breaks it
    std::map<std::string, Start> starts;          // the distinct states, by their files and record
    std::mutex mutex;

    void broken(const std::string& problem, const std::string& example) {
        std::lock_guard<std::mutex> lock(mutex);
        problems.emplace(problem, example);
    }
};

// Checks every state of every crash point of `sequence`; keeps the distinct
// ones for the re-runs.
void try_states(const crash::Import& import, const Sequence& sequence, Tally& tally) {
    const power_cut::Recording& rec = sequence.recording;
    Records records(sequence.last_files);
    std::vector<crash::Row> all_rows = crash::record_rows(sequence.last_files);
    for (std::size_t point = sequence.first_point; point <= rec.ops.size(); ++point) {
        ++tally.points;
        if (power_cut::changes_pending(rec, point) <= exhaustive) ++tally.every_combination;
        std::size_t written = report_lines_written(rec, point);
        std::string after = point == 0 ? "at the start" : "after " + rec.ops[point - 1].call;
        for (const power_cut::State& state : power_cut::states_at(rec, point, exhaustive)) {
            ++tally.states;
            power_cut::Disk disk = power_cut::disk_of(rec, state);
            std::vector<crash::Row> rows;
            if (state.commits > 0) {
                // The first commit makes the record; each later one adds a picture.
                std::size_t kept = static_cast<std::size_t>(state.commits - 1);
                disk.files[crash::record_file] = records.with_rows(kept);
                rows.assign(all_rows.begin(), all_rows.begin() + static_cast<long>(kept));
            }
            std::string example = sequence.name + ", " + after + " (" + state.how + ", " +
                                  std::to_string(state.commits) + " commits of the record)";
            for (const std::string& problem : crash::crash_problems(import, disk.files, rows, true))
                tally.broken(problem, example);
            if (written > 0 && whole_lines(disk.files) + 1 < written)
                tally.broken("the report lost lines before its last", example);
            std::string key;
            for (const auto& [path, content] : disk.files)
                if (path != crash::report_file) key += path + '\0' + crash::sha256(content) + '\0';
            for (const std::string& folder : disk.folders) key += folder + '\0';
            if (tally.starts.count(key) == 0)
                tally.starts[key] = Start{disk.files, disk.folders, rows, example};
        }
    }
}

// Both re-runs from each distinct state, a few at once.
void rerun_all(const crash::Import& import, Tally& tally) {
    std::vector<const Start*> starts;
    for (const auto& [key, start] : tally.starts) starts.push_back(&start);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < starts.size(); i = next++) {
            const Start& start = *starts[i];
            for (bool new_only : {true, false}) {
                e2e::Run run = crash::rerun_of(import, start.files, new_only);
                run.folders_before = start.folders;
                e2e::Result r = e2e::execute(run);
                for (const std::string& problem :
                     crash::rerun_problems(import, start.files, start.rows, r, new_only))
                    tally.broken(problem, start.example);
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < parallel_runs; ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    tally.reruns = 2 * starts.size();
}

// The model, run to the end, must leave what the runs really left.
void expect_model_matches(const power_cut::Recording& recording, const e2e::Result& run,
                          const std::string& what) {
    EXPECT_EQ(everything_kept(recording).files, without_record(run.files)) << what;
}

TEST(PowerCut, NoStateOfAnImportLosesAPictureOrPutsTheRecordAhead) {
    const crash::Import import = crash::four_pictures();
    const std::vector<std::string> report = {"--report", crash::report_file};

    Sequence one;
    one.name = "an import";
    Traced whole = traced(crash::import_run(import, tracing(), report));
    ASSERT_EQ(whole.result.exit_status, 0) << whole.result.err;
    power_cut::add_log(one.recording, whole.log);
    expect_model_matches(one.recording, whole.result, "the import");
    one.last_files = whole.result.files;

    Sequence two;
    two.name = "a killed import's re-run";
    int when = fsync_after_making(whole.log, "2003/07");
    ASSERT_GT(when, 0);
    Traced killed = traced(crash::import_run(
        import, tracing(" -e inject=fsync:signal=KILL:when=" + std::to_string(when)), report));
    ASSERT_EQ(killed.result.exit_status, 128 + 9) << killed.result.err;
    power_cut::add_log(two.recording, killed.log);
    expect_model_matches(two.recording, killed.result, "the killed import");
    two.first_point = two.recording.ops.size();
    e2e::Run again = crash::import_run(import, tracing(), {"--new-only", "--report", crash::report_file});
    again.files_before = killed.result.files;
    again.folders_before = everything_kept(two.recording).folders;
    Traced rerun = traced(again);
    ASSERT_EQ(rerun.result.exit_status, 0) << rerun.result.err;
    power_cut::add_log(two.recording, rerun.log);
    expect_model_matches(two.recording, rerun.result, "the re-run");
    two.last_files = rerun.result.files;

    // The record's commits: the one that makes it, then one a picture, each
    // on disk before the run goes on (synchronous=FULL).
    for (const Sequence* sequence : {&one, &two}) {
        int commits = power_cut::commits_in(sequence->recording);
        ASSERT_EQ(commits, static_cast<int>(crash::record_rows(sequence->last_files).size()) + 1)
            << sequence->name;
        int synced = power_cut::commits_synced_at_once(sequence->recording);
        std::cout << sequence->name << ": " << synced << " of " << commits
                  << " commits of the record on disk before the run went on\n";
        EXPECT_EQ(synced, commits) << sequence->name;
    }

    Tally tally;
    for (const Sequence* sequence : {&one, &two}) {
        std::size_t points = tally.points, states = tally.states, starts = tally.starts.size();
        try_states(import, *sequence, tally);
        std::cout << sequence->name << ": " << sequence->recording.ops.size() << " file-system operations, "
                  << tally.points - points << " crash points, " << tally.states - states << " states, "
                  << tally.starts.size() - starts << " of them new to the re-runs\n";
    }
    rerun_all(import, tally);
    std::cout << "power cut: " << tally.points
              << " crash points (every combination of the changes not on disk "
              << "tried at " << tally.every_combination << "), " << tally.states << " states tried ("
              << tally.starts.size() << " distinct, " << tally.reruns << " re-runs), "
              << tally.problems.size() << " vulnerabilities\n";
    for (const auto& [problem, example] : tally.problems)
        std::cout << "vulnerability: " << problem << "\n    e.g. " << example << "\n";
    EXPECT_TRUE(tally.problems.empty());
}

}  // namespace
