// SPDX-License-Identifier: MIT
// A signal stops a run as a normal end would: the answer being read is read
// to its end and acknowledged, a handle still open is released, then the
// closing sequence; the camera sees a session that ended in step.  A second
// signal ends at once.
//
// Each case holds one frame of the camera back (a delay fault) and sends the
// signal as soon as the camera has written the frame before it, so the
// signal comes while that answer is being read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::counter_content;

const std::string closing_sequence("\x00\x01\x00\x00", 4);
const std::string file1 = "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG";
const std::string picture1 = "aut_20030405-060708.jpg";
const char times_file[] = "stop-times";
constexpr int frame_bytes = 300;
constexpr int bits_per_byte = 10;  // 8N1

// Two files, the first of three chunks (9308, 9308, 1384 bytes: 32 data
// frames and a closing frame each for the first two); listings of three
// data frames.
e2e::Run two_file_run() {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=20000 timestamp=2003-04-05T06:07:08\n"
        "file AUT_0002.JPG size=500 timestamp=2003-04-05T06:07:09\n";
    run.camera = {"--listing-body", "40", "--pace"};
    run.timeout_seconds = 90;
    return run;
}

// Starts mirvale, waits for the camera's event line `trigger` (a whole-line
// pattern), sends `signals` (e.g. "INT", or "INT; sleep 0.5; kill -INT")
// and notes when the last signal went and when mirvale ended.
void signal_when(e2e::Run& run, const std::string& trigger, const std::string& signals) {
    run.program = "/bin/bash";
    run.args = {"-c",
                "\"$0\" \"$@\" & pid=$!\n"
                "until grep -qx '" +
                    trigger +
                    "' ../camera/events 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done\n"
                    "kill -" +
                    signals +
                    " $pid; sent=$(date +%s.%N)\n"
                    "wait $pid; status=$?\n"
                    "echo \"$sent $(date +%s.%N)\" > " +
                    times_file +
                    "\n"
                    "exit $status\n",
                e2e::mirvale(), "4"};
}

// Seconds from the last signal to mirvale's end; the note is taken out of
// the files the run left.
double seconds_after_the_signal(e2e::Result& r) {
    std::istringstream times(r.files[times_file]);
    r.files.erase(times_file);
    double sent = 0, ended = 0;
    if (!(times >> sent >> ended)) ADD_FAILURE() << "no times noted";
    return ended - sent;
}

bool has_temporary_file(const e2e::Result& r) {
    for (const auto& [name, content] : r.files)
        if (name.rfind(".mirvale-", 0) == 0) return true;
    return false;
}

// After the camera's event `after`, the stop asked for nothing but the
// release of a handle still open: the run went no further.  The order of
// events shows it on a machine of any load, where a time would not.
void expect_only_the_release_after(const e2e::Result& r, const std::string& after) {
    auto held = std::find(r.events.begin(), r.events.end(), after);
    ASSERT_NE(held, r.events.end()) << "no event " << after;
    int releases = 0;
    for (auto e = held; e != r.events.end(); ++e) {
        if (e->rfind("request ", 0) != 0) continue;
        bool release = e->rfind("request forgetf ", 0) == 0 || e->rfind("request forgetd ", 0) == 0;
        EXPECT_TRUE(release) << "the run went on after the signal: " << *e;
        ++releases;
    }
    EXPECT_LE(releases, 1) << "released twice";
}

void expect_closing_last(const e2e::Result& r) {
    ASSERT_GE(r.received.size(), closing_sequence.size());
    EXPECT_EQ(closing_sequence, r.received.substr(r.received.size() - closing_sequence.size()))
        << "the closing sequence is the last thing on the line";
    EXPECT_EQ(1u, r.events_starting("closing").size());
}

// --- signal x stage ---------------------------------------------------------

struct Stage {
    const char* name;
    const char* trigger;  // the camera's event line just before the held frame
    const char* fault;    // the held frame
    int frames_left;      // frames of the answer (and of the release after it) still to come
    bool first_saved;     // AUT_0001.JPG is whole before the stop
    bool picture_unfinished;
};

constexpr int delay_ms = 1500;
const std::string delay = ":delay=" + std::to_string(delay_ms);

// Frames still to come after the signal: the rest of the answer, and two of
// the release's reply pair where a handle is open.
const Stage stages[] = {
    {"GreetingWait", "sent greeting1", "greeting2", 1, false, false},
    {"SpeedNegotiation", "sent ping1#1", "ping2#1", 1, false, false},
    {"RootListing", "sent dirdl#1/0", "dirdl#1/1", 3 + 2, false, false},
    {"FolderListing", "sent dirdl#2/0", "dirdl#2/1", 3 + 2, false, false},
    {"ReplyPair", "sent prepfdl#1/0", "prepfdl#1/last", 1 + 2, false, false},
    {"ChunkAnswer", "sent chunk#1/9", "chunk#1/10", 23 + 2, false, true},
    {"BetweenTwoChunks", "sent chunk#1/31", "chunk#1/last", 1 + 2, false, true},
    {"JustAfterARelease", "request forgetf .*", "forgetf#1/0", 2, true, false},
};

struct Ending {
    const char* name;
    int number;
};
const Ending endings[] = {{"INT", 2}, {"TERM", 15}, {"PIPE", 13}};

struct StopCase {
    Stage stage;
    Ending signal;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.signal.name << " " << c.stage.name; }
};

std::vector<StopCase> stop_cases() {
    std::vector<StopCase> all;
    for (const Ending& signal : endings)
        for (const Stage& stage : stages) all.push_back({stage, signal});
    return all;
}

class StopAtAnyStage : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAtAnyStage, EndsTheSessionInStepWithinTheAnswersTime) {
    const StopCase& c = GetParam();
    e2e::Run run = two_file_run();
    run.faults = {std::string(c.stage.fault) + delay};
    signal_when(run, c.stage.trigger, c.signal.name);
    e2e::Result r = e2e::execute(run);
    double took = seconds_after_the_signal(r);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(128 + c.signal.number, r.exit_status) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    // The camera forgives what a faulted answer may explain (the held frame
    // is one): nothing of the stop's own exchange may need that, the
    // release's message sequence least of all.
    EXPECT_TRUE(r.events_starting("excused:").empty()) << r.events_starting("excused:").front();
    expect_closing_last(r);
    EXPECT_FALSE(has_temporary_file(r));
    std::map<std::string, std::string> saved;
    if (c.stage.first_saved) saved[picture1] = counter_content(20000, 1049522828);
    EXPECT_EQ(saved, r.files);
    expect_only_the_release_after(r, std::string("sent ") + c.stage.fault);
    // A stop that hangs in a wait instead of ending: the bound leaves room
    // for every core busy under the sanitizers (up to 3.1 s past the frames
    // seen), and is still below one more port time-out (5 s) after them.
    double frame_seconds = static_cast<double>(frame_bytes * bits_per_byte) / 115200.0;
    EXPECT_LT(took, delay_ms / 1000.0 + c.stage.frames_left * frame_seconds + 5.0) << r.err;

    std::string stopping =
        c.signal.number == 13
            ? "mirvale: the output was closed (broken pipe); stopping: finishing the current "
              "answer (about 1 s)\n"
            : "mirvale: stopping: finishing the current answer (about 1 s); press Ctrl-C "
              "again to stop at once\n";
    EXPECT_NE(std::string::npos, r.err.find(stopping)) << r.err;
    std::string stopped =
        c.stage.picture_unfinished
            ? "mirvale: stopped: " + file1 + " was not finished; its partial download was removed\n"
            : "mirvale: stopped: no picture was in progress\n";
    EXPECT_EQ(stopped, r.err.substr(r.err.size() < stopped.size() ? 0 : r.err.size() - stopped.size()))
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Stop, StopAtAnyStage, ::testing::ValuesIn(stop_cases()), [](const auto& param_info) {
    return std::string(param_info.param.signal.name) + "_" + param_info.param.stage.name;
});

// --- a slow line --------------------------------------------------------------

TEST(StopOnASlowLine, WaitsForTheWholeChunkAnswerAndSaysHowLong) {
    // At 9600 bps a chunk answer of 33 frames takes some 10 s; the signal
    // comes after its second frame.
    e2e::Run run = two_file_run();
    signal_when(run, "sent chunk#1/1", "INT");
    run.args.back() = "0";
    e2e::Result r = e2e::execute(run);
    double took = seconds_after_the_signal(r);
    EXPECT_EQ(130, r.exit_status) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    expect_closing_last(r);
    EXPECT_TRUE(r.files.empty());
    std::smatch said;
    ASSERT_TRUE(
        std::regex_search(r.err, said, std::regex("finishing the current answer \\(about ([0-9]+) s\\)")))
        << r.err;
    int about = std::stoi(said[1]);
    EXPECT_TRUE(about == 9 || about == 10) << r.err;
    double frame_seconds = static_cast<double>(frame_bytes * bits_per_byte) / 9600.0;
    int frames_left = 31 + 2;  // the rest of the answer, the release's reply pair
    EXPECT_GT(took, 29 * frame_seconds) << "the answer was cut short";
    expect_only_the_release_after(r, "sent chunk#1/1");
    EXPECT_LT(took, frames_left * frame_seconds + 5.0);
}

// The estimate is rounded up: a 600-byte picture's chunk answer is four
// frames, 1.25 s at 9600 bps, and the signal comes before the first of them
// (held back a second).
TEST(StopOnASlowLine, SaysTheSecondsLeftRoundedUp) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=600 timestamp=2003-04-05T06:07:08\n";
    run.camera = {"--pace"};
    run.faults = {"chunk#1/0:delay=1000"};
    run.timeout_seconds = 90;
    signal_when(run, "request chunk .*", "INT");
    run.args.back() = "0";
    e2e::Result r = e2e::execute(run);
    seconds_after_the_signal(r);
    EXPECT_EQ(130, r.exit_status) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_NE(std::string::npos, r.err.find("finishing the current answer (about 2 s)")) << r.err;
}

// --- a stop while a request waits out its time-out -------------------------

// The camera never hears one request: the program waits out the time-out
// and the late wait after it.  A stop asked for a second and a half into
// that wait counts what is left of it (about 5 s, against 1 s for the
// answer's frames), asks for nothing again (neither the unit nor the chunk
// request), releases what is open, and names the picture being fetched.
struct Silence {
    const char* name;
    const char* fault;    // the request the camera does not hear
    const char* release;  // the one request that follows it
    std::string stopped;  // the last line
    friend void PrintTo(const Silence& s, std::ostream* os) { *os << s.name; }
};

const Silence silences[] = {
    {"FirstChunkOfAPicture", "chunk#1/request:unheard", "forgetf",
     "mirvale: stopped: " + file1 + " was not finished\n"},
    {"SecondChunkOfAPicture", "chunk#2/request:unheard", "forgetf",
     "mirvale: stopped: " + file1 + " was not finished; its partial download was removed\n"},
    {"FolderListing", "dirdl#2/request:unheard", "forgetd", "mirvale: stopped: no picture was in progress\n"},
};

class StopDuringATimeOut : public ::testing::TestWithParam<Silence> {};

TEST_P(StopDuringATimeOut, CountsTheWaitAndRepeatsNothing) {
    const Silence& c = GetParam();
    e2e::Run run = two_file_run();
    run.faults = {c.fault};
    signal_when(run, "fault .* unheard", "INT");
    run.args[1].insert(run.args[1].find("\nkill -") + 1, "sleep 1.5\n");
    e2e::Result r = e2e::execute(run);
    seconds_after_the_signal(r);
    EXPECT_EQ(130, r.exit_status) << r.err;
    expect_closing_last(r);
    EXPECT_FALSE(has_temporary_file(r));

    std::smatch said;
    ASSERT_TRUE(
        std::regex_search(r.err, said, std::regex("finishing the current answer \\(about ([0-9]+) s\\)")))
        << r.err;
    // The time-out's rest and the late wait of 1.5 s after it: at least 2 s
    // once rounded up, at most 5 s + 1.5 s.
    int about = std::stoi(said[1]);
    EXPECT_GE(about, 2) << r.err;
    EXPECT_LE(about, 7) << r.err;
    // Nothing is said to be tried or asked again after the stopping line.
    std::string after = r.err.substr(r.err.find('\n', static_cast<size_t>(said.position(0))) + 1);
    EXPECT_EQ(std::string::npos, after.find(" again")) << r.err;
    EXPECT_EQ(c.stopped, r.err.substr(r.err.size() < c.stopped.size() ? 0 : r.err.size() - c.stopped.size()))
        << r.err;
    // On the line after the unheard request: its unit's release alone.
    std::vector<std::string> requests;
    bool unheard = false;
    for (const std::string& event : r.events) {
        if (event.rfind("request ", 0) != 0) continue;
        if (unheard) requests.push_back(event.substr(8, event.find(' ', 8) - 8));
        unheard = unheard || event.find(" unheard") != std::string::npos;
    }
    EXPECT_EQ(std::vector<std::string>({c.release}), requests) << r.camera_log;
}

INSTANTIATE_TEST_SUITE_P(Stop, StopDuringATimeOut, ::testing::ValuesIn(silences),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- one Ctrl-C under the simulated camera ----------------------------------------

// The camera and mirvale in one process group, the foreground group of a
// terminal: the terminal's Ctrl-C (or a kill to the group) reaches both,
// and the camera passes on what it gets.  One request, one clean stop.
struct GroupSignal {
    const char* name;
    const char* how;           // terminal_session's way: "key" or "group"
    bool camera_passes_it_on;  // the camera cannot tell a kill to the group from one to itself
    friend void PrintTo(const GroupSignal& g, std::ostream* os) { *os << g.name; }
};

const GroupSignal group_signals[] = {
    {"CtrlCOnTheTerminal", "key", false},
    {"KillToTheProcessGroup", "group", true},
};

class OneInterruptForTheGroup : public ::testing::TestWithParam<GroupSignal> {};

TEST_P(OneInterruptForTheGroup, StopsCleanlyOnce) {
    const GroupSignal& g = GetParam();
    e2e::Run run = two_file_run();
    run.faults = {"chunk#1/10" + delay};
    run.camera_launcher = {e2e::terminal_session(), "../camera/events", "sent chunk#1/9", g.how};
    run.args = {"4"};
    e2e::Result r = e2e::execute(run);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(130, r.exit_status) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    expect_closing_last(r);
    EXPECT_FALSE(has_temporary_file(r));
    EXPECT_TRUE(r.files.empty());
    EXPECT_NE(std::string::npos, r.err.find("mirvale: stopping: finishing the current answer")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("interrupted")) << r.err;
    const std::string stopped =
        "mirvale: stopped: " + file1 + " was not finished; its partial download was removed\n";
    EXPECT_EQ(stopped, r.err.substr(r.err.size() < stopped.size() ? 0 : r.err.size() - stopped.size()))
        << r.err;
    EXPECT_EQ(g.camera_passes_it_on, r.camera_log.find("passed SIGINT on") != std::string::npos)
        << r.camera_log;
}

INSTANTIATE_TEST_SUITE_P(Stop, OneInterruptForTheGroup, ::testing::ValuesIn(group_signals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- a trace that waits for its reader --------------------------------------------

// The trace goes into a pipe whose reader waits: once the pipe is full the
// program waits in a write of the trace, and the exchange with it.  A
// SIGINT then must not cut that write short: when the reader goes on, the
// trace holds every line of what was done, and the session ends in step.
TEST(StopWhileTheTraceWaits, LeavesTheTraceWholeAndEndsTheSession) {
    constexpr int files = 200;
    const std::string folder = "REMOVABLE_1:\\DC97\\CTG_0001";
    e2e::Run run;
    run.disk_text = "folder CTG_0001\n";
    for (int i = 0; i < files; ++i)
        run.disk_text += "file AUT_" + std::to_string(1000 + i) + ".JPG size=100\n";
    run.timeout_seconds = 90;
    run.program = "/bin/bash";
    // The camera's log stops growing once the program waits for the pipe.
    run.args = {"-c",
                "mkfifo ../trace || exit 99\n"
                "\"$0\" \"$@\" > ../trace & pid=$!\n"
                "exec 3< ../trace\n"
                "until [ \"$(grep -c '^request forgetf' ../camera/events 2>/dev/null)\" -ge 10 ] ||\n"
                "      ! kill -0 $pid 2>/dev/null; do sleep 0.05; done\n"
                "now=$(wc -c < ../camera/events)\n"
                "until [ \"$now\" = \"$last\" ] || ! kill -0 $pid 2>/dev/null; do\n"
                "  last=$now; sleep 1; now=$(wc -c < ../camera/events)\n"
                "done\n"
                "kill -INT $pid\n"
                "sleep 0.5\n"
                "cat <&3\n"
                "wait $pid\n",
                e2e::mirvale(), "4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_EQ(130, r.exit_status) << "the run was not stopped while it waited for the pipe: " << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    expect_closing_last(r);

    // What the trace must hold for the requests the camera answered: whole
    // file sequences, then the file the stop came in, up to its release.
    e2e::expect::Trace t(r.sent);
    t.connect();
    t.main_sequence();
    t.dirent(3);
    t.dir(folder, 2);
    t.folder(folder, files + 2);
    std::vector<std::string> file_requests;  // their names, in order
    for (const std::string& event : r.events)
        for (const char* name : {"nameforfile", "prepfdl", "chunk", "forgetf"})
            if (event.rfind(std::string("request ") + name + " ", 0) == 0) file_requests.emplace_back(name);
    std::size_t answered = 0;
    auto took = [&](const char* name) {
        if (answered == file_requests.size() || file_requests[answered] != name) return false;
        ++answered;
        return true;
    };
    for (int i = 0; i < files; ++i) {
        std::string path = folder + "\\AUT_" + std::to_string(1000 + i) + ".JPG";
        t.filename(path);
        if (!took("nameforfile")) break;
        t.open_file(path);
        bool whole = took("prepfdl") && (t.prepare_file(), took("chunk"));
        if (whole) {
            std::time_t stamp = 1000000000 + 60 * i;
            std::tm when{};
            gmtime_r(&stamp, &when);
            char name[64];
            std::strftime(name, sizeof name, "aut_%Y%m%d-%H%M%S.jpg", &when);
            t.download(100, name);
        }
        if (!took("forgetf")) break;
        t.release_file();
        if (!whole) break;  // the stop's release: no further file
    }
    t.end();
    e2e::expect::same_text(r.out, t.out, "the trace");
    EXPECT_EQ(e2e::bytes::to_hex(r.received), e2e::bytes::to_hex(t.line));
}

// --- a second signal ------------------------------------------------------------

TEST(SecondSignal, EndsAtOnce) {
    // The chunk's eleventh frame comes 4 s late: the second Ctrl-C, half a
    // second after the first, does not wait for it.
    e2e::Run run = two_file_run();
    run.faults = {"chunk#1/10:delay=4000"};
    signal_when(run, "sent chunk#1/9", "INT $pid; sleep 0.5; kill -INT");
    e2e::Result r = e2e::execute(run);
    seconds_after_the_signal(r);
    EXPECT_EQ(130, r.exit_status) << r.err;
    // The program had left the line when the late frame was due.
    EXPECT_TRUE(r.has_event("unsent chunk#1/10 (the line ended)"))
        << "the second signal waited for the late frame";
    expect_closing_last(r);
    EXPECT_TRUE(r.files.empty()) << r.files.begin()->first;
    EXPECT_NE(std::string::npos, r.err.find("mirvale: stopping: finishing the current answer")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("mirvale: interrupted; the partial download was removed\n"))
        << r.err;
    // The camera excuses an open handle at the close once its answer was
    // faulted (the late frame), but still records it.
    EXPECT_FALSE(r.events_starting("excused: closing sequence while handle").empty())
        << "the second signal waited for the answer and released the file";
}

}  // namespace
