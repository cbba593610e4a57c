// SPDX-License-Identifier: MIT
// How runs end and what they leave: a reader of the trace that goes away in
// the middle of a download, and temporary files that earlier runs could not
// remove.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/e2e/e2e_harness.h"

namespace {

const std::string closing_sequence("\x00\x01\x00\x00", 4);
const std::string picture = "aut_20010909-014640.jpg";

e2e::Run one_file_run(int size) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\nfile AUT_0001.JPG size=" + std::to_string(size) + " timestamp=1000000000\n";
    run.timeout_seconds = 60;
    return run;
}

// mirvale started by `shell -c script`, with its path as $0 and "4" as $1.
void through_shell(e2e::Run& run, const std::string& shell, const std::string& script) {
    run.program = shell;
    run.args = {"-c", script, e2e::mirvale(), "4"};
}

// --- the trace's reader goes away ------------------------------------------

struct ClosedPipe {
    const char* name;
    const char* before;  // shell lines before the pipeline
    friend void PrintTo(const ClosedPipe& c, std::ostream* os) { *os << c.name; }
};

class TraceReaderGoesAway : public ::testing::TestWithParam<ClosedPipe> {};

TEST_P(TraceReaderGoesAway, StopsLikeSIGTERMWithTheStatusOfSIGPIPE) {
    // The reader stops at the download's first trace line (grep needs the
    // line's end: the file's own line goes on with a dot per frame); the
    // eleventh frame of the first of three chunks comes a second late, so
    // the download is still going when a write finds the pipe closed.
    // pipefail: the pipeline's status is mirvale's (grep's is 0, or 1 when
    // that line never came).
    e2e::Run run = one_file_run(20000);
    run.faults = {"chunk#1/10:delay=1000"};
    through_shell(run, "/bin/bash",
                  std::string(GetParam().before) +
                      "set -o pipefail\n"
                      "\"$0\" \"$@\" | grep -a -q -m 1 readingfiledate\n");
    e2e::Result r = e2e::execute(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(141, r.exit_status) << r.err;
    EXPECT_LT(r.events_starting("request chunk").size(), 3u)
        << "the download was over before the pipe closed";
    EXPECT_TRUE(r.has_event("closing"));
    ASSERT_GE(r.received.size(), closing_sequence.size());
    EXPECT_EQ(closing_sequence, r.received.substr(r.received.size() - closing_sequence.size()))
        << "the closing sequence is the last thing on the line";
    EXPECT_TRUE(r.files.empty()) << r.files.begin()->first;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_NE(
        std::string::npos,
        r.err.find("mirvale: the output was closed (broken pipe); stopping: finishing the current answer"))
        << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("mirvale: stopped: REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG was "
                         "not finished; its partial download was removed\n"))
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Endings, TraceReaderGoesAway,
                         ::testing::Values(ClosedPipe{"SigpipeAsItComes", ""},
                                           // Writes then fail without a signal: the run must still end, not
                                           // go on writing a trace that nobody reads.
                                           ClosedPipe{"SigpipeIgnoredByTheCaller", "trap '' PIPE\n"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- temporary files of earlier runs ---------------------------------------

// The process ID of a process that has ended.
long ended_process() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

std::string temporary(long pid, int serial_number) {
    return ".mirvale-" + std::to_string(pid) + "-" + std::to_string(serial_number) + ".part";
}

TEST(StaleTemporaryFiles, ADeadRunsFilesGoTheRestStays) {
    long dead = ended_process();
    long live = static_cast<long>(getpid());
    e2e::Run run = one_file_run(3000);
    std::string kept_by_name[] = {
        temporary(live, 0),                               // a run that still goes on: it holds its lock
        ".mirvale-0" + std::to_string(dead) + "-0.part",  // not the program's own spelling
        temporary(dead, 3) + ".bak",                      // more after the pattern
        temporary(dead, 4).substr(1),                     // not hidden
    };
    for (const std::string& name : kept_by_name) run.files_before[name] = "not ours to remove";
    run.files_before[temporary(dead, 0)] = "stale";
    run.files_before[temporary(dead, 7)] = "stale";
    // A process ID in use, but nobody holds the file's lock: the ID was
    // given anew to another process (after a power cut, say).
    run.files_before[temporary(live, 5)] = "stale";
    run.files_before["victim"] = "precious";
    // A link and a folder under names of the pattern; what is in the
    // folder afterwards is listed into a file, since the harness collects
    // regular files only.
    through_shell(run, "/bin/sh",
                  "ln -s victim " + temporary(dead, 1) + " && mkdir " + temporary(dead, 2) + " && exec 9<" +
                      temporary(live, 0) +
                      " && flock -n 9 || exit 99\n"
                      "\"$0\" \"$@\"; status=$?\n"
                      "ls -A > listing\n"
                      "exit $status\n");
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_EQ("mirvale: removed 3 temporary files left by earlier runs\n",
              r.err.substr(0, r.err.find('\n') + 1));
    EXPECT_EQ(0u, r.files.count(temporary(dead, 0)));
    EXPECT_EQ(0u, r.files.count(temporary(dead, 7)));
    EXPECT_EQ(0u, r.files.count(temporary(live, 5)));
    for (const std::string& name : kept_by_name) EXPECT_EQ("not ours to remove", r.files[name]) << name;
    EXPECT_EQ("precious", r.files["victim"]);
    std::string listing = r.files["listing"];
    EXPECT_NE(std::string::npos, listing.find(temporary(dead, 1) + "\n")) << "the link was removed";
    EXPECT_NE(std::string::npos, listing.find(temporary(dead, 2) + "\n")) << "the folder was removed";
    EXPECT_EQ(1u, r.files.count(picture)) << "the run itself went on as usual";
}

TEST(StaleTemporaryFiles, NoneNoLine) {
    e2e::Run run = one_file_run(3000);
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(0, r.exit_status);
    EXPECT_EQ(0u, r.err.find("mirvale: downloaded")) << r.err;
}

}  // namespace
