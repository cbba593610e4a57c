// SPDX-License-Identifier: MIT
// An import of ten pictures (the download record, --subfolders, --report)
// killed with SIGKILL at twenty moments of its run: in the listings, inside
// chunk answers, at a chunk's closing frame, between pictures, at each step
// of a picture's way to disk (its folder, its temporary file, the sync, the
// name, the folder's sync), between its name and its record, inside the
// record's commit and while the report is written.  What each kill left is
// checked (crash_invariants.h), then re-run with --new-only and, apart, with
// --skip-existing, and checked again.
//
// Moments on the line: the camera holds a frame back 4 s (a delay fault)
// and a shell kills mirvale once the camera's event log shows the hold.
// Moments on the disk: strace kills it on entering a system call (inject
// signal=KILL), the call found in a run of the same import traced to its end.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/crash_invariants.h"
#include "tests/e2e/e2e_harness.h"

namespace {

constexpr char kill_log[] = "kill.log";
constexpr char dry_log[] = "dry.log";
// Every call a moment on the disk is found by, traced alike in the run to
// the end and in the killed runs.
constexpr char traced_calls[] = "openat,mkdirat,utimensat,fsync,fdatasync,renameat2,pwrite64,write";

struct Moment {
    const char* name;
    // What the kill leaves (crash::summary).
    std::string left;
    // On the line: the frame held back.
    std::string held;
    // On the disk: the call entered (`on` restricts it to one file of the
    // working folder), the `nth` such call after the first traced line that
    // contains `after`.
    std::string call, on, after;
    int nth = 1;
};

// The pictures' names, in the order they come.
constexpr char third[] = "\"aut_20030620-080000.jpg\", RENAME_NOREPLACE";
constexpr char eighth[] = "\"aut_20040201-120000.jpg\", RENAME_NOREPLACE";
constexpr char ninth[] = "\"aut_20040202-120000.jpg\", RENAME_NOREPLACE";
constexpr char tenth[] = "\"aut_20040203-120000.jpg\", RENAME_NOREPLACE";

const std::vector<Moment> moments = {
    {"RootListing", "0 named, 0 temporary, 0 in the record, 0 report lines", "dirdl#1/1", "", "", ""},
    {"FolderListing", "4 named, 0 temporary, 4 in the record, 4 report lines", "dirdl#3/1", "", "", ""},
    {"InsideTheFirstChunk", "0 named, 1 temporary, 0 in the record, 0 report lines", "chunk#1/5", "", "", ""},
    {"InsideAMiddleChunk", "1 named, 1 temporary, 1 in the record, 1 report lines", "chunk#3/10", "", "", ""},
    // Every byte of the picture is in, and on disk under its temporary name.
    {"AtAPicturesLastClosingFrame", "1 named, 1 temporary, 1 in the record, 1 report lines", "chunk#4/last",
     "", "", ""},
    {"BeforeTheRelease", "4 named, 0 temporary, 4 in the record, 4 report lines", "forgetf#4/0", "", "", ""},
    {"InsideAFirstChunkOfThree", "5 named, 1 temporary, 5 in the record, 5 report lines", "chunk#8/20", "",
     "", ""},
    {"OpeningTheLastFolder", "7 named, 0 temporary, 7 in the record, 7 report lines", "namefordir#4/0", "",
     "", ""},
    {"InsideALastChunk", "8 named, 1 temporary, 8 in the record, 8 report lines", "chunk#15/2", "", "", ""},
    {"AtTheLastClosingFrame", "9 named, 1 temporary, 9 in the record, 9 report lines", "chunk#16/last", "",
     "", ""},
    {"MakingAMonthsFolder", "3 named, 0 temporary, 3 in the record, 3 report lines", "", "mkdirat", "",
     "\"2003/07\""},
    {"CreatingTheTemporaryFile", "2 named, 0 temporary, 2 in the record, 2 report lines", "", "openat", "",
     "-2.part\""},
    {"StampingTheWrittenFile", "4 named, 1 temporary, 4 in the record, 4 report lines", "", "utimensat", "",
     "-4.part\""},
    {"SyncingTheFile", "5 named, 1 temporary, 5 in the record, 5 report lines", "", "fsync", "", "-5.part\""},
    {"NamingThePicture", "6 named, 1 temporary, 6 in the record, 6 report lines", "", "renameat2", "",
     "\"aut_20040104-030405.jpg\""},
    // Named, not yet in the record: the next --new-only fetches it again.
    {"SyncingTheFolderAfterTheName", "8 named, 0 temporary, 7 in the record, 7 report lines", "", "fsync", "",
     eighth},
    {"BeginningTheRecordsCommit", "9 named, 0 temporary, 8 in the record, 8 report lines", "", "pwrite64",
     "record.sqlite3-wal", ninth},
    // The commit is written, not yet synced: after a kill it is there.
    {"SyncingTheRecordsCommit", "10 named, 0 temporary, 10 in the record, 9 report lines", "", "fdatasync",
     "record.sqlite3-wal", tenth},
    {"WritingAReportLine", "3 named, 0 temporary, 3 in the record, 2 report lines", "", "write", "run.json",
     third},
    {"WritingTheSummary", "10 named, 0 temporary, 10 in the record, 10 report lines", "", "write", "run.json",
     tenth, 2},
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A traced call without what differs from run to run: the working folder
// ("W"), descriptor numbers, the process ID in temporary names, the bytes
// written and the result.
std::string call_text(std::string line) {
    for (std::size_t at = line.find("/work/"); at != std::string::npos; at = line.find("/work/", at)) {
        std::size_t begin = line.find_last_of("<\"", at) + 1;
        line.replace(begin, at + 5 - begin, "W");
        at = begin + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(line[i])) &&
            (i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1])))) {
            std::size_t end = line.find_first_not_of("0123456789", i);
            if (end != std::string::npos && line[end] == '<') {
                text += "fd";
                i = end - 1;
                continue;
            }
        }
        text += line[i];
    }
    for (std::size_t at = text.find(".mirvale-"); at != std::string::npos;
         at = text.find(".mirvale-", at + 1)) {
        std::size_t digits = at + 9;
        std::size_t end = text.find('-', digits);
        if (end != std::string::npos) text.replace(digits, end - digits, "P");
    }
    if (text.rfind("write(", 0) == 0 || text.rfind("pwrite64(", 0) == 0)
        return text.substr(0, text.find(", \""));
    std::size_t result = text.rfind(" = ");
    return result == std::string::npos ? text : text.substr(0, result);
}

bool is_call(const std::string& line, const std::string& call, const std::string& on) {
    if (line.rfind(call + "(", 0) != 0) return false;
    if (on.empty()) return true;
    // The file of its first argument, as -y shows it: "write(5</w/run.json>, ...".
    std::size_t open = line.find('<');
    std::size_t close = line.find('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::string path = line.substr(open + 1, close - open - 1);
    std::string tail = "/" + on;
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// Where strace should kill for `moment`: the rank of the call among the
// calls of its kind (on its file), and the call itself.
struct Target {
    int when = 0;
    std::string text;
};

Target find_target(const std::string& log, const Moment& moment) {
    Target target;
    bool anchored = false;
    int rank = 0;
    int after_anchor = 0;
    for (const std::string& line : lines_of(log)) {
        anchored = anchored || line.find(moment.after) != std::string::npos;
        if (!is_call(line, moment.call, moment.on)) continue;
        ++rank;
        if (anchored && ++after_anchor == moment.nth) {
            target.when = rank;
            target.text = call_text(line);
            break;
        }
    }
    return target;
}

const std::vector<std::string> report = {"--report", crash::report_file};

e2e::Run killed_run(const crash::Import& import, const Moment& moment, const Target& target) {
    if (!moment.held.empty()) {
        // Once the camera holds the frame, and mirvale has had a second to
        // take what came before it.
        e2e::Run run = crash::import_run(import,
                                         "\"$0\" \"$@\" & pid=$!\n"
                                         "until grep -qx 'fault " +
                                             moment.held +
                                             " delay=4000' ../camera/events 2>/dev/null"
                                             " || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done\n"
                                             "sleep 1; kill -KILL $pid; wait $pid\n",
                                         report);
        run.faults = {moment.held + ":delay=4000"};
        return run;
    }
    // -P takes the path as the kernel resolves it.
    std::string only = moment.on.empty() ? "" : "-P \"$(pwd -P)/" + moment.on + "\" ";
    return crash::import_run(
        import,
        crash::under_strace(std::string("-o ") + kill_log + " " + only + "-e trace=" + moment.call +
                            " -e inject=" + moment.call + ":signal=KILL:when=" + std::to_string(target.when)),
        report);
}

// One moment: the kill, what it left, the two re-runs.
struct Outcome {
    std::string left;
    std::string killed_call;  // on the disk: the call strace killed in
    std::vector<std::string> problems;
    int exit_status = 0;
};

Outcome kill_and_rerun(const crash::Import& import, const Moment& moment, const Target& target) {
    Outcome outcome;
    e2e::Result killed = e2e::execute(killed_run(import, moment, target));
    outcome.exit_status = killed.exit_status;
    crash::Files files = killed.files;
    if (moment.held.empty()) {
        std::string log = files[kill_log];
        files.erase(kill_log);
        std::vector<std::string> lines = lines_of(log);
        // The last line is strace's "+++ killed by SIGKILL +++".
        if (lines.size() >= 2) outcome.killed_call = call_text(lines[lines.size() - 2]);
    }
    std::vector<crash::Row> rows = crash::record_rows(files);
    outcome.left = crash::summary(import, files, rows);
    outcome.problems = crash::crash_problems(import, files, rows, false);
    auto rerun = [&](bool new_only) {
        e2e::Result r = e2e::execute(crash::rerun_of(import, files, new_only));
        return crash::rerun_problems(import, files, rows, r, new_only);
    };
    auto new_only = std::async(std::launch::async, rerun, true);
    auto skip_existing = std::async(std::launch::async, rerun, false);
    for (auto* problems : {&new_only, &skip_existing})
        for (const std::string& problem : problems->get()) outcome.problems.push_back(problem);
    return outcome;
}

TEST(Kill, AtTwentyMomentsOfAnImportNothingIsLost) {
    const crash::Import import = crash::ten_pictures();
    // The import to its end, traced: where the moments on the disk are.
    e2e::Result whole = e2e::execute(crash::import_run(
        import, crash::under_strace(std::string("-o ") + dry_log + " -e trace=" + traced_calls), report));
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    ASSERT_TRUE(whole.violations.empty()) << whole.report();
    const std::string log = whole.files[dry_log];
    whole.files.erase(dry_log);
    ASSERT_EQ(crash::copies(import, whole.files), std::vector<int>(import.pictures.size(), 1));

    std::vector<Target> targets;
    for (const Moment& moment : moments)
        targets.push_back(moment.held.empty() ? find_target(log, moment) : Target{});
    std::vector<std::future<Outcome>> runs;
    for (std::size_t i = 0; i < moments.size(); ++i) {
        bool found = !moments[i].held.empty() || targets[i].when > 0;
        runs.push_back(std::async(found ? std::launch::async : std::launch::deferred, kill_and_rerun,
                                  std::cref(import), std::cref(moments[i]), std::cref(targets[i])));
    }
    int broken = 0;
    for (std::size_t i = 0; i < moments.size(); ++i) {
        const Moment& moment = moments[i];
        if (moment.held.empty() && targets[i].when == 0) {
            ADD_FAILURE() << moment.name << ": the run to the end made no such call";
            ++broken;
            continue;
        }
        Outcome outcome = runs[i].get();
        std::cout << "kill " << i + 1 << " " << moment.name << ": " << outcome.left << "; "
                  << (outcome.problems.empty() ? "every invariant holds"
                                               : std::to_string(outcome.problems.size()) + " broken")
                  << "\n";
        EXPECT_EQ(outcome.exit_status, 128 + 9) << moment.name;
        EXPECT_EQ(outcome.left, moment.left) << moment.name << ": the kill came elsewhere";
        if (moment.held.empty()) {
            EXPECT_EQ(outcome.killed_call, targets[i].text) << moment.name;
        }
        for (const std::string& problem : outcome.problems) ADD_FAILURE() << moment.name << ": " << problem;
        broken += outcome.problems.empty() ? 0 : 1;
    }
    std::cout << "SIGKILL at " << moments.size() << " moments, each re-run with --new-only and with "
              << "--skip-existing: " << broken << " left a broken invariant\n";
}

}  // namespace
