// SPDX-License-Identifier: MIT
// The fault matrix: the real mirvale against a simulated camera that loses,
// delays, cuts, splits and glues frames, sends frames that lie, and against
// a bad disk and a bad line.  One table of cases; every case runs the whole
// program end to end and checks the same promises:
//   - the run ends, within a bound, with the expected exit status;
//   - every file that was in the folder before is still there, unchanged;
//   - the folder holds exactly those files and the pictures that should have
//     landed, with their bytes: no partial picture under a final name, no
//     temporary file left behind;
//   - the trace holds, in order, the parts of it that the protocol fixes
//     around the fault (count lines, time-out messages, dumps), or is the
//     clean run's trace byte for byte where the fault must not show;
//   - where the exchange stays in step, the line is the clean run's line and
//     the camera saw no protocol violation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using namespace e2e::bytes;
using e2e::expect::count_of;
using e2e::expect::counter_content;
using e2e::expect::sent_frame;
using e2e::expect::timeout_line;

// ---------------------------------------------------------------------------
// The camera's disk for most cases: one picture folder with a file of three
// chunks (9308, 9308, 1384 bytes) and a file of one chunk in two frames.
// Listing frames carry at most 40 body bytes, so that both listings take
// three data frames and have a middle.

const std::string folder = std::string(root_path) + "\\CTG_0001";
const std::string file1 = folder + "\\AUT_0001.JPG";
const std::string file2 = folder + "\\AUT_0002.JPG";
constexpr std::uint32_t size1 = 20000;
constexpr std::uint32_t size2 = 500;
constexpr std::uint32_t stamp1 = 1049522828;  // 2003-04-05 06:07:08 UTC
constexpr std::uint32_t stamp2 = 1049522829;

const std::string standard_disk =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=20000 timestamp=2003-04-05T06:07:08\n"
    "file AUT_0002.JPG size=500 timestamp=2003-04-05T06:07:09\n";
const std::vector<std::string> standard_camera = {"--listing-body", "40"};

// The folder holds an older picture under file 1's plain name (so file 1
// lands with the suffix 2) and a file of the user's own.
const std::string taken_name = "aut_20030405-060708.jpg";
const std::string name1 = "aut_20030405-060708-2.jpg";
const std::string name2 = "aut_20030405-060709.jpg";
const std::map<std::string, std::string> standard_before = {
    {taken_name, "an older picture, not to be touched\n"},
    {"notes.txt", "the user's own file\n"},
};

const std::string content1 = counter_content(size1, stamp1);
const std::string content2 = counter_content(size2, stamp2);

// File data of a chunk's first frame and of each following frame.
constexpr std::size_t first_frame_data = 292 - 36;
constexpr std::size_t frame_data = 292;

using Files = std::map<std::string, std::string>;
const Files lands_all = {{name1, content1}, {name2, content2}};
const Files lands_first = {{name1, content1}};
const Files lands_second = {{name2, content2}};
const Files lands_none = {};

// ---------------------------------------------------------------------------
// How mirvale is started.  Wrappers are small shell scripts that get the
// program and its arguments as "$@"; they put the folder or the process in
// the state the case needs and then run it.

// Drops the privilege that lets root write into a folder without permission.
const char read_only_folder[] =
    "chmod 555 . || exit 99\n"
    "if [ \"$(id -u)\" = 0 ]; then exec setpriv --bounding-set=-dac_override,-dac_read_search -- \"$@\"; fi\n"
    "exec \"$@\"\n";

// A process may write files of at most 100000 bytes: a full disk for a
// larger picture.
const char file_size_limit[] = "exec prlimit --fsize=100000 -- \"$@\"\n";

// Runs the program, waits until something new appears in the folder (the
// download's temporary file), then runs `action` ($pid is the program).
std::string when_download_starts(const std::string& action) {
    return "before=$(ls -A)\n"
           "\"$@\" & pid=$!\n"
           "tries=0\n"
           "until [ \"$(ls -A)\" != \"$before\" ] || ! kill -0 $pid 2>/dev/null || [ $tries -gt 3000 ]; do\n"
           "  sleep 0.01; tries=$((tries+1))\n"
           "done\n" +
           action +
           "\n"
           "wait $pid\n";
}

// A second mirvale on the same port once the first holds it (its lock shows
// in /proc/locks); what the second one did goes next to the working folder.
const char second_instance[] =
    "\"$@\" & first=$!\n"
    "tries=0\n"
    "until grep -Eq \"FLOCK +ADVISORY +WRITE +$first \" /proc/locks || ! kill -0 $first 2>/dev/null ||\n"
    "      [ $tries -gt 3000 ]; do\n"
    "  sleep 0.01; tries=$((tries+1))\n"
    "done\n"
    "\"$@\" > ../second.out 2> ../second.err\n"
    "echo $? > ../second.status\n"
    "wait $first\n";

// A dangling symbolic link under file 2's plain name.
const char dangling_link[] = "ln -s nowhere aut_20030405-060709.jpg || exit 99\nexec \"$@\"\n";

// ---------------------------------------------------------------------------

// What the standard disk's clean run prints and writes to the line: the
// exchange in step, every frame the camera sent read where it belongs.
e2e::expect::Trace clean_run(const e2e::Result& r) {
    e2e::expect::Trace t(r.sent);
    t.connect();
    t.main_sequence();
    t.dirent(3);
    t.dir(folder, 2);
    t.folder(folder, 4);
    t.filename(file1);
    t.file(file1, size1, name1);
    t.filename(file2);
    t.file(file2, size2, name2);
    t.end();
    return t;
}

using Fragments = std::function<std::vector<std::string>(const e2e::Result&)>;

Fragments fixed(std::vector<std::string> parts) {
    return [parts = std::move(parts)](const e2e::Result&) { return parts; };
}

struct Case {
    std::string name;
    std::vector<std::string> faults;
    std::vector<std::string> camera = standard_camera;
    std::string disk = standard_disk;
    std::string wrapper;  // shell script that starts mirvale, or empty
    Files before = standard_before;
    Files lands = lands_all;          // pictures that must be in the folder afterwards
    int exit_status = 0;              // 1 when a picture of the walk did not arrive whole
    bool in_step = false;             // trace and line those of a clean run, no violation
    bool line_in_step = false;        // the line alone that of a clean run, no violation
    bool reported_extras = false;     // other pictures may land, each named by a line with its size
    Fragments trace;                  // parts of the trace, in order
    std::vector<std::string> absent;  // texts the trace must not hold
    int timeouts = -1;                // time-out messages in the trace (-1: not counted)
    bool ends_with_closing = true;    // the closing sequence is the last thing on the line
    int bound_seconds = 45;
    std::function<void(const e2e::Result&)> extra;  // further checks (folder still there)
};

Case make_case(std::string name, std::vector<std::string> faults = {}) {
    Case c;
    c.name = std::move(name);
    c.faults = std::move(faults);
    return c;
}

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// The line of the trace that holds `part` (up to the next newline).
std::string line_with(const std::string& out, const std::string& part, std::size_t from = 0) {
    std::size_t at = out.find(part, from);
    if (at == std::string::npos) return "";
    std::size_t start = out.rfind('\n', at);
    std::size_t end = out.find('\n', at);
    start = start == std::string::npos ? 0 : start;
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A line after the download of `picture` names it with these counts.
void expect_difference_line(const std::string& out, const std::string& picture,
                            const std::vector<long long>& counts) {
    std::size_t download = out.find("\nfile =" + picture);
    ASSERT_NE(download, std::string::npos) << "no download of " << picture;
    std::string line = line_with(out, picture, download + 7 + picture.size());
    std::vector<long long> numbers = e2e::expect::numbers_in(line);
    for (long long n : counts)
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), n), numbers.end())
            << "the line about " << picture << " does not tell " << n << ": "
            << e2e::expect::printable(line, 0, 200);
}

// The line that says a camera file was not downloaded.
void expect_not_downloaded(const std::string& out, const std::string& camera_file) {
    std::string line = line_with(out, "not downloaded");
    EXPECT_NE(line.find(camera_file), std::string::npos)
        << "no line says that " << camera_file
        << " was not downloaded: " << e2e::expect::printable(line, 0, 200);
}

// The folders are kept for the checks that look into them; E2E_KEEP=1 keeps
// them for a person too.
void remove_kept_folder(const e2e::Result& r) {
    const char* keep = std::getenv("E2E_KEEP");
    if (keep && std::string(keep) == "1") return;
    std::filesystem::path work(r.folder);
    std::filesystem::path root = work.parent_path();
    if (root.filename().string().rfind("mirvale-e2e.", 0) != 0) return;
    chmod(work.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// ---------------------------------------------------------------------------
// The line's faults at each stage.  For a stage, `frame` is the frame the
// fault hits and `next` the one after it (a cut frame is followed by silence
// by delaying the next one past the time-out).  A fault that costs a frame
// (lost, cut short, damaged, one byte more, one byte fewer) costs at most an
// attempt of the unit it lands in: the unit is repeated through the
// protocol's own sequence, every picture lands whole, the status is 0.  A
// frame late by a second past the time-out comes in the wait after it and
// is used where it belongs.  Faults that only split or glue a frame leave
// the exchange as it is.

enum class Kind {
    lost,
    late,
    cut_then_silence,
    damaged,
    one_more,
    one_fewer,
    split_100_150_50,
    single_bytes,
    glued
};

struct LineOutcome {
    Files lands;
    Fragments trace;
    std::vector<std::string> absent = {};
    int timeouts = -1;
    int exit_status = 0;
};

struct Stage {
    std::string name;
    std::string frame;
    std::string next;
    // A reply frame whose fields the program does not use.
    bool reply_unused = false;
};

// The greeting: a first greeting frame that is not there in time ends the
// run; a damaged one is not used, and the run goes on.
LineOutcome greeting_outcome(Kind kind) {
    switch (kind) {
    case Kind::lost:
        return {lands_none,
                [](const e2e::Result& r) {
                    // The second greeting frame is taken for the first.
                    return std::vector<std::string>{"serial1\nRead BSerial  n=300\n" + r.sent.substr(0, 300) +
                                                    timeout_line + "\nSorry - cannot connect!"};
                },
                {},
                1,
                255};
    case Kind::late:
    case Kind::cut_then_silence:
        return {lands_none,
                fixed({std::string("serial1") + timeout_line + "\nSorry - cannot connect!"}),
                {},
                1,
                255};
    default: return {lands_all, fixed({"\nRead BSerial  n=300\n", "\nPing count = "}), {"Sorry"}, 0};
    }
}

// The ping: a lost first frame leaves the acknowledgement frame as the
// answer, which is no proper answer; a late one times out; the next lower
// speed is tried.  A damaged answer gets the whole attempt once more at the
// same speed (a ping on its own would be one outside any attempt).
LineOutcome ping_outcome(Kind kind) {
    const std::string fallback = "\nTrying speed 3\nPinging speed \nPing count = 55";
    switch (kind) {
    case Kind::lost: return {lands_all, fixed({"\nTrying speed 4\nPinging speed \n", fallback}), {}, 0};
    case Kind::late:
    case Kind::cut_then_silence:
        return {lands_all,
                fixed({std::string("\nTrying speed 4\nPinging speed ") + timeout_line + fallback}),
                {},
                1};
    default:
        return {lands_all,
                fixed({"\nTrying speed 4\nPinging speed \nDamaged answer to the ping",
                       "\nTrying speed 4\nPinging speed \nPing count = "}),
                {"\nTrying speed 3"},
                0};
    }
}

// Any other stage: the unit is tried again, and everything lands.
LineOutcome repeated_outcome() { return {lands_all, fixed({"\nAttempt 2 of "}), {"not whole", "damaged,"}}; }

std::vector<Stage> stages() {
    return {
        {"greeting", "greeting1", "greeting2"},
        {"ping", "ping1#1", "ping2#1"},
        {"identification_reply", "unknown1/0", "unknown1/last", true},
        {"disk_query_reply", "getdisk/0", "getdisk/last", true},
        {"disk_selection_reply", "usedisk/0", "usedisk/last", true},
        {"root_open_reply", "namefordir#1/0", "namefordir#1/last"},
        {"root_prepare_reply", "prepdirdl#1/0", "prepdirdl#1/last", true},
        {"root_release_reply", "forgetd#1/0", "forgetd#1/last", true},
        // The root listing (63 bytes: 20, 40 and 3 in its data frames).
        {"root_listing_first_frame", "dirdl#1/0", "dirdl#1/1"},
        {"root_listing_middle_frame", "dirdl#1/1", "dirdl#1/2"},
        {"folder_open_reply", "namefordir#2/0", "namefordir#2/last"},
        {"folder_prepare_reply", "prepdirdl#2/0", "prepdirdl#2/last", true},
        // The folder's listing (87 bytes: 20, 40 and 27).
        {"folder_listing_first_frame", "dirdl#2/0", "dirdl#2/1"},
        {"folder_listing_middle_frame", "dirdl#2/1", "dirdl#2/2"},
        {"folder_release_reply", "forgetd#2/0", "forgetd#2/last", true},
        {"file_open_reply", "nameforfile#1/0", "nameforfile#1/last"},
        {"file_prepare_reply", "prepfdl#1/0", "prepfdl#1/last"},
        // The first frame of the first chunk names the picture; frame 10
        // carries file data 2884 to 3175.
        {"chunk_first_frame", "chunk#1/0", "chunk#1/1"},
        {"chunk_middle_frame", "chunk#1/10", "chunk#1/11"},
        {"second_chunk_first_frame", "chunk#2/0", "chunk#2/1"},
        {"file_release_reply", "forgetf#1/0", "forgetf#1/last", true},
    };
}

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::lost: return "lost";
    case Kind::late: return "late";
    case Kind::cut_then_silence: return "cut_then_silence";
    case Kind::damaged: return "damaged";
    case Kind::one_more: return "one_byte_more";
    case Kind::one_fewer: return "one_byte_fewer";
    case Kind::split_100_150_50: return "split_100_150_50";
    case Kind::single_bytes: return "single_bytes";
    case Kind::glued: return "glued_to_the_next";
    }
    return "";
}

// The trace of a clean run, but for the time-out lines before late frames
// that were used where they belong.
void expect_clean_but_for_time_outs(const e2e::Result& r) {
    std::string out = r.out;
    for (std::size_t at = out.find(timeout_line); at != std::string::npos; at = out.find(timeout_line, at))
        out.erase(at, std::string(timeout_line).size());
    e2e::expect::same_text(out, clean_run(r).out);
}

Case line_case(const Stage& s, Kind kind) {
    Case c;
    c.name = s.name + "_" + kind_name(kind);
    switch (kind) {
    case Kind::lost: c.faults = {s.frame + ":drop"}; break;
    case Kind::late: c.faults = {s.frame + ":late"}; break;
    case Kind::cut_then_silence:
        if (s.name == "ping")
            c.faults = {s.next + ":cut=120"};
        else
            c.faults = {s.frame + ":cut=120", s.next + ":late"};
        break;
    case Kind::damaged: c.faults = {s.frame + ":crc"}; break;
    case Kind::one_more: c.faults = {s.frame + ":more"}; break;
    case Kind::one_fewer: c.faults = {s.frame + ":fewer"}; break;
    case Kind::split_100_150_50: c.faults = {s.frame + ":split=100,150"}; break;
    case Kind::single_bytes: c.faults = {s.frame + ":bytes"}; break;
    case Kind::glued: c.faults = {s.frame + ":glue"}; break;
    }
    if (kind == Kind::split_100_150_50 || kind == Kind::single_bytes || kind == Kind::glued) {
        c.in_step = true;
        c.timeouts = 0;
        return c;
    }
    // A listing frame lost whole leaves no damaged frame behind, only a
    // shorter listing, which cannot be told from one the camera sent so: the
    // walk visits what arrived.
    if (kind == Kind::lost && s.name.find("listing") != std::string::npos) {
        c.lands = lands_none;
        c.timeouts = 0;
        if (s.name == "root_listing_first_frame") {
            // The second frame is taken for the first: its data from frame
            // byte 25 on.  Entry 2 would begin at offset 53, beyond the 23
            // bytes that came.
            c.trace = fixed(
                {"\nDirData  n=600\n", "\nlen = 20 packet= 192", "\nlen = 23 packet= 192", "\nGot dir"});
            c.absent = {"\n dir "};
        } else if (s.name == "root_listing_middle_frame") {
            c.trace =
                fixed({"\nlen = 20 packet= 192", "\nlen = 23 packet= 192", "\nGot dir", "\ndirent = 1"});
            c.absent = {"\n dir "};
        } else {
            // Entries 2 and 3 of the folder would begin beyond the 47 bytes
            // that came.
            c.trace = fixed({"\nlen = 20 packet= 192", "\nlen = 47 packet= 192", "\nforgetdir n=300"});
            c.absent = {"\n filename "};
        }
        return c;
    }
    if (kind == Kind::late && s.name != "greeting" && s.name != "ping") {
        // The clean run, but for the time-out's line before the late frame.
        c.line_in_step = true;
        c.timeouts = 1;
        c.extra = expect_clean_but_for_time_outs;
        return c;
    }
    // A reply whose fields are not used that came damaged but whole, with
    // the camera's acknowledgement good after it: the camera answered, and
    // the exchange goes on as on a clean line.
    // The line is a clean run's; a frame a byte longer or shorter is
    // damaged as well, but then the camera's bytes are no clean run's to
    // compare the line with.
    if (s.reply_unused && (kind == Kind::damaged || kind == Kind::one_more || kind == Kind::one_fewer)) {
        c.line_in_step = kind == Kind::damaged;
        c.timeouts = 0;
        c.absent = {"\nAttempt 2 of "};
        c.extra = [](const e2e::Result& r) { EXPECT_TRUE(r.violations.empty()) << r.report(); };
        return c;
    }
    LineOutcome outcome = s.name == "greeting" ? greeting_outcome(kind)
                          : s.name == "ping"   ? ping_outcome(kind)
                                               : repeated_outcome();
    c.lands = outcome.lands;
    c.trace = outcome.trace;
    c.absent = outcome.absent;
    c.timeouts = outcome.timeouts;
    c.exit_status = outcome.exit_status;
    // The second chunk's answer without its first frame brings too little
    // and is not used: its own frames are left to fetch, not the first
    // chunk's, which came whole.
    if (s.name == "second_chunk_first_frame" && kind == Kind::lost)
        c.trace = fixed({"\nAttempt 2 of " + file1 + ", 32 frames to go"});
    return c;
}

// ---------------------------------------------------------------------------
// Frames that lie, the disk, the line.

std::vector<Case> lies() {
    std::vector<Case> all;
    Case c;

    // Wrong CRC or markers: the frame is not used, its unit is tried again.
    c = make_case("reply_with_wrong_crc", {"namefordir#1/0:crc"});
    c.trace = fixed({"\nAttempt 2 of REMOVABLE_1:\\DC97\nSendREMOVABLE_1:\\DC97"});
    c.timeouts = 0;
    all.push_back(c);
    // Ping answers that come damaged: the camera is there at this speed,
    // and its attempt is made again while they do.
    c = make_case("ping_answered_damaged_twice", {"ping1#1:crc", "ping1#2:crc"});
    c.trace = fixed({"\nTrying speed 4\nPinging speed \nDamaged answer to the ping",
                     "\nTrying speed 4\nPinging speed \nDamaged answer to the ping",
                     "\nTrying speed 4\nPinging speed \nPing count = "});
    c.absent = {"\nTrying speed 3"};
    c.timeouts = 0;
    all.push_back(c);
    // The size reply of a picture's later attempt, damaged: the first
    // attempt's size is the one it must give, so the attempt goes on.
    c = make_case("size_reply_damaged_in_a_later_attempt", {"chunk#2/10:crc", "prepfdl#2/0:crc"});
    c.trace = fixed(
        {"\nAttempt 2 of " + file1 + ", 1 frames to go", "\nprepfldl n=600\n", "\nreadingfiledate n=300\n"});
    c.absent = {"\nAttempt 3 of "};
    c.timeouts = 0;
    all.push_back(c);
    c = make_case("listing_frame_with_wrong_markers", {"dirdl#2/1:marker"});
    c.trace = fixed({"\nlen = 20 packet= 192", "\nAttempt 2 of " + folder, "\nlen = 87 packet= 192"});
    c.timeouts = 0;
    all.push_back(c);
    // A picture repaired from the frames of two attempts.  Frame 10 of the
    // second chunk: the first, whole, showed that answers carry what was
    // asked, so the frames after the damaged one are placed and one frame is
    // left to fetch, in the first two chunks of a second attempt.  So too
    // when the answer's closing frame is damaged as well, or arrives a byte
    // short and the line goes quiet: the closing frame is no data frame, and
    // the bytes of it still held at the quiet end count among those passed
    // over.
    for (const auto& [name, faults] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"picture_repaired_from_frames_of_two_attempts", {"chunk#2/10:crc"}},
             {"picture_repaired_after_a_damaged_closing_frame", {"chunk#2/10:crc", "chunk#2/last:crc"}},
             {"picture_repaired_after_a_closing_frame_a_byte_short",
              {"chunk#2/10:crc", "chunk#2/last:fewer"}},
         }) {
        c = make_case(name, faults);
        c.trace = fixed(
            {"\nfile =" + name1, "\nAttempt 2 of " + file1 + ", 1 frames to go", "\nforgetsect n=600\n"});
        c.extra = [](const e2e::Result& r) {
            EXPECT_EQ(r.events_starting("request chunk").size(), 3u + 2u + 1u) << r.report();
            EXPECT_EQ(count_of(r.out, "\nreadingfiledate n=300\n"), 3);
        };
        c.timeouts = 0;
        all.push_back(c);
    }
    // Frames between two damaged ones of a chunk are placed too, by the
    // count of frames the damage took (however many bytes it lost or
    // doubled) when full damaged frames fill the chunk exactly: only the two
    // damaged frames are left to fetch.  So too in the run's first chunk
    // answer, before any answer came whole: its good frames were full.
    for (const auto& [name, faults] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"two_damaged_frames_in_the_first_chunk_answer", {"chunk#1/5:crc", "chunk#1/10:crc"}},
             {"two_damaged_frames_in_one_chunk", {"chunk#2/5:crc", "chunk#2/10:crc"}},
             {"a_chunk_frame_a_byte_short_and_one_a_byte_long", {"chunk#2/5:fewer", "chunk#2/10:more"}},
             {"a_chunk_first_frame_and_a_middle_one_damaged", {"chunk#2/0:crc", "chunk#2/10:crc"}},
             // The picture's last frame is short: damaged, it still counts
             // as the one frame that holds the rest.
             {"a_frame_and_the_short_last_one_damaged", {"chunk#3/1:crc", "chunk#3/4:crc"}},
         }) {
        c = make_case(name, faults);
        c.trace = fixed({"\nfile =" + name1, "\nAttempt 2 of " + file1 + ", 2 frames to go"});
        c.absent = {"\nAttempt 3 of "};
        c.timeouts = 0;
        all.push_back(c);
    }
    // After a chunk request asked again, the picture's last chunk shows the
    // camera in step although its short last frame came damaged: what came
    // since the repeat is kept, and one frame is left to fetch.
    c = make_case("repeated_request_confirmed_by_a_last_chunk_with_its_last_frame_damaged",
                  {"chunk#2/request:unheard", "chunk#3/4:crc"});
    c.trace = fixed(
        {"\nNo answer to the chunk request: asking again", "\nAttempt 2 of " + file1 + ", 1 frames to go"});
    c.absent = {"not shown to be in step", "\nAttempt 3 of "};
    c.timeouts = 1;
    all.push_back(c);
    // A reply's closing frame damaged, and the line quiet after it: that was
    // the pair's acknowledgement, and the pair is in step.
    for (const auto& [name, where] : std::vector<std::pair<std::string, std::string>>{
             {"disk_query_closing_frame_damaged", "getdisk/last"},
             {"file_open_closing_frame_damaged", "nameforfile#1/last"},
         }) {
        c = make_case(name, {where + ":crc"});
        c.in_step = true;
        c.absent = {"\nAttempt 2 of "};
        c.timeouts = 0;
        all.push_back(c);
    }
    // A chunk answer's closing frame damaged, and the line quiet after it:
    // that was the answer's end, and the picture comes whole in its one
    // attempt, in step with the camera.
    c = make_case("chunk_closing_frame_damaged", {"chunk#1/last:crc"});
    c.trace = fixed({"\nfile =" + name1, "\nforgetsect n=600\n"});
    c.absent = {"\nAttempt 2 of "};
    c.extra = [](const e2e::Result& r) {
        EXPECT_EQ(r.events_starting("request chunk").size(), 3u + 1u) << r.report();
        EXPECT_TRUE(r.violations.empty()) << r.report();
    };
    c.timeouts = 0;
    all.push_back(c);
    // Two damaged frames in a chunk: the good frames after the first damage
    // and before the second, placed by the count of all of them, which fill
    // the chunk exactly; only the two damaged frames are left to fetch.
    c = make_case("two_frames_of_a_chunk_damaged", {"chunk#2/5:crc", "chunk#2/10:crc"});
    c.trace = fixed({"\nAttempt 2 of " + file1 + ", 2 frames to go"});
    c.timeouts = 0;
    all.push_back(c);
    c = make_case("chunk_frame_with_wrong_markers", {"chunk#4/1:marker"});
    c.trace = fixed({"\nAttempt 2 of " + file2 + ", 1 frames to go"});
    c.timeouts = 0;
    all.push_back(c);
    // A fault that strikes every attempt the same way, the same bytes
    // arriving: the camera's, not the line's.  The picture is given up after
    // the third such attempt and kept as .damaged.jpg, with no final name;
    // the next file is untouched.
    c = make_case("the_same_frame_damaged_in_every_attempt", {"chunk#*/10:crc"});
    c.exit_status = 1;
    constexpr std::size_t before_frame_10 = first_frame_data + 9 * frame_data;
    std::string kept = content1;
    for (std::size_t chunk : {0u, 9308u}) kept.replace(chunk + before_frame_10, frame_data, frame_data, '\0');
    c.lands = {{"aut_20030405-060708-2.damaged.jpg", kept}, {name2, content2}};
    // The first attempt places the full frames after each damaged one by
    // their count (its chunk answers end another way than the later
    // attempts'), and the three after it fail alike.
    c.trace =
        fixed({"\nAttempt 4 of " + file1 + ", 2 frames to go", "kept as aut_20030405-060708-2.damaged.jpg"});
    c.absent = {"\nAttempt 5 of "};
    c.timeouts = 0;
    all.push_back(c);
    // A fault that lets every attempt bring one frame more: frame k of the
    // k-th attempt's answer is cut short, so the frames before it are
    // placed and nothing after it (the bytes passed over are no count of
    // frames).  No attempt is fruitless, and the hard limit ends the picture
    // after its 16th attempt, with the 16 frames that came.
    c = make_case("a_frame_more_in_every_attempt_until_the_limit");
    c.disk = "folder CTG_0001\nfile AUT_0001.JPG size=9308 timestamp=2003-04-05T06:07:08\n";
    for (int k = 1; k <= 16; ++k)
        c.faults.push_back("chunk#" + std::to_string(k) + "/" + std::to_string(k) + ":cut=100");
    c.exit_status = 1;
    c.lands = {{"aut_20030405-060708-2.damaged.jpg",
                counter_content(9308, stamp1).substr(0, first_frame_data + 15 * frame_data)}};
    c.trace = fixed(
        {"\nAttempt 16 of " + file1 + ", 17 frames to go", "kept as aut_20030405-060708-2.damaged.jpg"});
    c.absent = {"\nAttempt 17 of "};
    c.timeouts = 0;
    all.push_back(c);
    // A camera whose frames are short (200 body bytes), in the run's first
    // chunk answer, before any answer showed what this camera's answers
    // carry: the first frame damaged, the second good, the third damaged and
    // the fourth lost.  Counted at full size the damaged frames would fill
    // the chunk exactly, but the one good frame is not full, so the damaged
    // ones need not be either: nothing is placed by count, and the next
    // attempt brings the picture byte for byte.
    c = make_case("short_frames_whose_count_happens_to_fit",
                  {"chunk#1/0:crc", "chunk#1/2:crc", "chunk#1/3:drop"});
    c.camera = {"--listing-body", "40", "--chunk-body", "200"};
    c.disk = "folder CTG_0001\nfile AUT_0001.JPG size=748 timestamp=2003-04-05T06:07:08\n";
    c.lands = {{name1, counter_content(748, stamp1)}};
    c.trace = fixed({"\nAttempt 2 of " + file1 + ", 3 frames to go", "\nfile =" + name1});
    c.absent = {"\nAttempt 3 of "};
    c.timeouts = 0;
    all.push_back(c);

    // A body length above 292 is taken as 292.  The root listing's first
    // frame then gives 272 bytes, most of them its zero fill: entry 2's name
    // is empty, and there is no picture folder.
    c = make_case("listing_body_length_above_292", {"dirdl#1/0:body=1000"});
    c.lands = lands_none;
    c.trace = fixed({"\nlen = 272 packet= 192", "\nlen = 312 packet= 192", "\n dir REMOVABLE_1:\\DC97\\ 2"});
    c.absent = {"\nSend name for dir"};
    c.timeouts = 0;
    all.push_back(c);
    // A full middle chunk frame that claims 32767 body bytes still gives
    // exactly its 292.
    c = make_case("chunk_body_length_32767_on_a_full_frame", {"chunk#1/10:body=32767"});
    c.in_step = true;
    all.push_back(c);
    // The top bit of byte 4 is not part of the length: 0xFFFF is 32767,
    // taken as 292: file 2's last frame (244 data bytes) claims 48 bytes of
    // its zero fill more.  A chunk answer with more data than asked for is
    // not used; the next attempt brings the picture.
    c = make_case("chunk_body_length_65535_on_the_last_frame", {"chunk#4/1:body=65535"});
    c.trace = fixed({"\nThe chunk answer brought 548 of 500 bytes: not used", "\nAttempt 2 of " + file2});
    c.timeouts = 0;
    all.push_back(c);

    // A first listing frame below 20 body bytes contributes nothing: the
    // folder's listing then begins with the second frame's data, whose first
    // byte (offset 20 of the real listing) is 0: no entries.
    c = make_case("first_listing_frame_below_20", {"dirdl#2/0:body=10"});
    c.lands = lands_none;
    c.trace = fixed({"\nnprepdirdl n=600", "\nlen = 0 packet= 192", "\nlen = 40 packet= 192",
                     "\nlen = 67 packet= 192", "\n0 files to dl"});
    c.timeouts = 0;
    all.push_back(c);
    // A first chunk frame below 36 body bytes gives no data: the chunk
    // answer falls short of what was asked for and is not used, and the
    // name it gave is forgotten; the next attempt brings the picture.
    c = make_case("first_chunk_frame_below_36", {"chunk#1/0:body=20"});
    c.trace = fixed({"\nThe chunk answer brought 9052 of 9308 bytes: not used", "\nAttempt 2 of " + file1,
                     "\nfile =" + name1});
    c.timeouts = 0;
    all.push_back(c);

    // A listing larger than the 30000-byte buffer: what lies beyond is read
    // and dropped, and the exchange stays in step.
    c = make_case("root_listing_of_40000_bytes");
    c.camera = {};
    c.disk = "root pad=40000\n" + standard_disk;
    c.trace = fixed({"\nlen = 30000 packet= 192", "\nGot dir", "\ndirent = 1\n dir " + folder + " 2"});
    c.absent = {"\nlen = 30001"};
    c.timeouts = 0;
    all.push_back(c);
    c = make_case("folder_listing_of_40000_bytes");
    c.camera = {};
    c.disk =
        "folder CTG_0001 pad=40000\nfile AUT_0001.JPG size=20000 timestamp=2003-04-05T06:07:08\n"
        "file AUT_0002.JPG size=500 timestamp=2003-04-05T06:07:09\n";
    c.trace = fixed({"\nlen = 30000 packet= 192", "\nforgetdir n=300", "\n4 files to dl"});
    c.timeouts = 0;
    all.push_back(c);

    // Entry count 255 over a short listing: only entries whose names arrived
    // are visited.
    c = make_case("entry_count_255_over_three_entries");
    c.disk = "root count=255\n" + standard_disk;
    c.trace = fixed({"\ndirent = 253\n dir " + folder + " 2"});
    c.absent = {"\n dir REMOVABLE_1:\\DC97\\ 3"};
    c.timeouts = 0;
    all.push_back(c);
    // Entry count 255 over a long listing whose names have no NUL: entries 2
    // to 254 are visited, the names cut to 12 characters.
    c = make_case("entry_count_255_names_without_nul");
    c.camera = {};
    c.disk = "root count=255 pad=30000 pad-byte=41\n" + standard_disk;
    c.trace = fixed({"\ndirent = 253\n dir " + folder + " 2", "\n dir REMOVABLE_1:\\DC97\\AAAAAAAAAAAA 3",
                     "\n dir REMOVABLE_1:\\DC97\\AAAAAAAAAAAA 254"});
    c.absent = {"\\AAAAAAAAAAAAA", "\\AAAAAAAAAAAA 255"};
    c.timeouts = 0;
    all.push_back(c);
    // The folder's last entry name runs to the end of its listing without a
    // NUL: it is cut to 12 characters, the file downloaded.
    c = make_case("file_name_without_nul_at_the_listing_end");
    c.disk = "folder CTG_0001 raw-hex=\"03" + std::string(104, '0') + "415554" /* AUT */ +
             "5F303030312E4A5047" /* _0001.JPG */ + "5A5A5A5A5A5A5A5A" /* ZZZZZZZZ */ + "\"\n" +
             "file AUT_0001.JPG size=20000 timestamp=2003-04-05T06:07:08\n";
    c.lands = lands_first;
    c.trace = fixed({"\n3 files to dl\n filename " + file1 + "\nnameforfile " + file1 + " n=300\n"});
    c.timeouts = 0;
    all.push_back(c);

    // A file size far larger than what the camera then sends: the 500 bytes
    // come in the first chunk, which falls short of what was asked for; the
    // second brings nothing and ends the attempt (no hours of empty chunks).
    // Every attempt is the same and brings nothing: after the third the
    // picture is reported as not downloaded, and nothing is kept under any
    // name.
    c = make_case("file_size_far_larger_than_sent");
    c.exit_status = 1;
    c.disk = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-04-05T06:07:08 reported=100000000\n";
    c.lands = lands_none;
    c.extra = [](const e2e::Result& r) {
        expect_not_downloaded(r.out, file1);
        // Two chunks an attempt; three attempts that failed alike.
        EXPECT_EQ(r.events_starting("request chunk").size(), 2u * 3u);
    };
    c.timeouts = 0;
    c.bound_seconds = 120;
    all.push_back(c);
    return all;
}

std::vector<Case> disk_and_line() {
    std::vector<Case> all;
    Case c;

    // Taken names: the plain name and the suffixes 2 and 4 give 3; a dangling
    // symbolic link counts as taken and is left alone.
    c = make_case("taken_name_and_suffixes");
    c.before = standard_before;
    c.before["aut_20030405-060708-2.jpg"] = "an older picture, suffix 2\n";
    c.before["aut_20030405-060708-4.jpg"] = "an older picture, suffix 4\n";
    c.wrapper = dangling_link;
    c.lands = {{"aut_20030405-060708-3.jpg", content1}, {"aut_20030405-060709-2.jpg", content2}};
    c.trace = fixed({"\nfile =aut_20030405-060708-3.jpg", "\nfile =aut_20030405-060709-2.jpg"});
    c.extra = [](const e2e::Result& r) {
        char target[64] = {};
        ssize_t n = readlink((r.folder + "/aut_20030405-060709.jpg").c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0), "nowhere");
    };
    c.timeouts = 0;
    all.push_back(c);
    // The planned name taken while the download runs: the picture gets the
    // next free one, the newcomer stays.
    c = make_case("name_taken_during_the_download", {"chunk#1/10:delay=2000"});
    c.wrapper = when_download_starts("echo newcomer > aut_20030405-060708-2.jpg");
    c.before = standard_before;
    c.lands = {{name1, "newcomer\n"}, {"aut_20030405-060708-3.jpg", content1}, {name2, content2}};
    c.extra = [](const e2e::Result& r) {
        EXPECT_NE(r.out.find("\nfile =" + name1), std::string::npos)
            << "the name is planned at the first frame";
        EXPECT_NE(line_with(r.out, "aut_20030405-060708-3.jpg").size(), 0u)
            << "no line tells the name it got";
    };
    c.timeouts = 0;
    all.push_back(c);

    // An unwritable folder: the run ends before the port is opened, with
    // nothing on the line.
    c = make_case("unwritable_folder");
    c.wrapper = read_only_folder;
    c.lands = lands_none;
    c.exit_status = 1;
    c.trace = fixed({"serial1\ncannot create a file in "});
    c.absent = {"\nRead BSerial"};
    c.ends_with_closing = false;
    c.extra = [](const e2e::Result& r) {
        EXPECT_EQ(r.received, "");
        EXPECT_TRUE(r.has_event("nothing received"));
    };
    c.timeouts = 0;
    all.push_back(c);

    // A full disk: a process may write no file above 100000 bytes.  The
    // 200000-byte picture fails when the written part passes the limit: no
    // further chunk, no file; the small one lands.
    c = make_case("full_disk");
    c.exit_status = 1;
    c.disk =
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=200000 timestamp=2003-04-05T06:07:08\n"
        "file AUT_0002.JPG size=500 timestamp=2003-04-05T06:07:09\n";
    c.wrapper = file_size_limit;
    c.lands = lands_second;
    c.extra = [](const e2e::Result& r) {
        expect_not_downloaded(r.out, file1);
        std::size_t chunks = r.events_starting("request chunk").size();
        EXPECT_LT(chunks, 22u + 1u) << "chunks asked for after the disk was full";
        EXPECT_GE(chunks, 11u + 1u) << "the limit is passed only after 100000 bytes";
        EXPECT_TRUE(r.violations.empty()) << r.report();
    };
    c.timeouts = 0;
    all.push_back(c);

    // An interrupt in the middle of a download: the chunk being read is read
    // to its end, no further chunk is asked for, the file is released, the
    // temporary file goes, the closing sequence is written, the status is
    // the signal's; the camera sees a session that ended in step.
    for (auto [signal, status] : {std::pair<const char*, int>{"INT", 130}, {"TERM", 143}}) {
        c = make_case(std::string("interrupt_SIG") + signal + "_during_a_download",
                      {"chunk#1/10:delay=3000"});
        c.wrapper = when_download_starts(std::string("kill -") + signal + " $pid");
        c.lands = lands_none;
        c.exit_status = status;
        c.trace = fixed({"\nfile =" + name1});
        c.extra = [](const e2e::Result& r) {
            EXPECT_NE(r.err.find("mirvale: stopped: " + file1 +
                                 " was not finished; its partial download was removed\n"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(r.violations.empty()) << r.report();
        };
        all.push_back(c);
    }
    // An interrupt in the speed negotiation (its pauses keep any download
    // more than 3 s away): the message speaks of no download.
    c = make_case("interrupt_SIGINT_before_any_download");
    c.wrapper = "\"$@\" & pid=$!\nsleep 1.5\nkill -INT $pid\nwait $pid\n";
    c.lands = lands_none;
    c.exit_status = 130;
    c.absent = {"\nfile ="};
    c.extra = [](const e2e::Result& r) {
        EXPECT_NE(r.err.find("mirvale: stopped: no picture was in progress\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("download"), std::string::npos) << r.err;
        EXPECT_TRUE(r.violations.empty()) << r.report();
    };
    all.push_back(c);

    // The camera vanishes (the pseudo-terminal's master closed): every read
    // fails at once, the run ends.
    c = make_case("camera_vanishes_before_the_greeting", {"greeting1:vanish"});
    c.lands = lands_none;
    c.exit_status = 255;
    c.trace = fixed({std::string("serial1") + timeout_line + "\nSorry - cannot connect!"});
    c.ends_with_closing = false;
    all.push_back(c);
    // In the middle of a listing and of a chunk: the camera pauses first, so
    // that what it sent has been read (a hang-up discards unread input), and
    // nothing of the next frame comes.  The read that waits for it sees the
    // device gone and the session ends there: nothing is tried again, and
    // what was not fetched is named once.  Ten chunk frames read: a dot
    // after each read of the third to the tenth.
    c = make_case("camera_vanishes_in_a_listing",
                  {"dirdl#2/1:delay=1000", "dirdl#2/1:cut=0", "dirdl#2/2:vanish"});
    c.lands = lands_none;
    c.exit_status = 1;
    c.trace = [](const e2e::Result& r) {
        std::string first = sent_frame(r, "dirdl#2/0");
        return std::vector<std::string>{"\nnprepdirdl n=600" + first + timeout_line + first,
                                        " went away: the session ends"};
    };
    c.timeouts = 1;
    c.absent = {"\nAttempt "};
    c.extra = [](const e2e::Result& r) {
        EXPECT_NE(r.err.find("not fetched: the folder " + folder + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("run again"), std::string::npos) << r.err;
    };
    c.ends_with_closing = false;
    c.bound_seconds = 20;
    all.push_back(c);
    // The picture that was coming is not kept: it is named as not fetched.
    c = make_case("camera_vanishes_in_a_chunk",
                  {"chunk#1/10:delay=1000", "chunk#1/10:cut=0", "chunk#1/11:vanish"});
    c.exit_status = 1;
    c.lands = lands_none;
    c.trace = fixed({"\nfile =" + name1 + "........" + timeout_line, " went away: the session ends"});
    c.timeouts = 1;
    c.absent = {"\nAttempt ", "damaged"};
    c.extra = [](const e2e::Result& r) {
        EXPECT_NE(r.err.find("not fetched: " + file1 + ", and after it"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("run again"), std::string::npos) << r.err;
    };
    c.ends_with_closing = false;
    c.bound_seconds = 20;
    all.push_back(c);

    // A second mirvale on the same port while one runs: it cannot open the
    // port, and the first one's exchange is untouched.
    c = make_case("second_mirvale_on_the_same_port");
    c.wrapper = second_instance;
    c.in_step = true;
    c.extra = [](const e2e::Result& r) {
        std::string beside = std::filesystem::path(r.folder).parent_path().string();
        EXPECT_EQ(e2e::read_file(beside + "/second.status"), "255\n");
        EXPECT_EQ(e2e::read_file(beside + "/second.out"), "serial1\ncannot open serial1");
        EXPECT_NE(e2e::read_file(beside + "/second.err").find("another program holds the port"),
                  std::string::npos)
            << e2e::read_file(beside + "/second.err");
    };
    all.push_back(c);
    return all;
}

// ---------------------------------------------------------------------------
// A slow camera: late frames within the waits after a time-out, each used
// where it belongs, and a frame whose pieces are still coming at the
// time-out.

std::vector<Case> late_answers() {
    std::vector<Case> all;
    std::string in_pieces = "dirdl#2/0:split=1,1,1";
    for (int piece = 0; piece < 29; ++piece) in_pieces += ",10";
    struct Late {
        const char* name;
        std::vector<std::string> faults;
        int timeouts;
    };
    const Late cases[] = {
        // 1.2 s past the time-out: inside the first wait after it.
        {"listing_frame_1200ms_past_the_time_out", {"dirdl#2/0:delay=6200"}, 1},
        // 6.2 s after its request, then 14 s: the first taught a wait of
        // twice its lateness (12.4 s after the time-out), which the second
        // falls inside, 9 s after its time-out, where one of its lateness
        // alone would have ended.
        {"later_frame_within_twice_the_first_lateness", {"dirdl#1/0:delay=6200", "dirdl#2/0:delay=14000"}, 2},
        // Its first three bytes one by one, then pieces of ten, 50 ms apart
        // from 4 s after the request until 5.6 s: each piece fewer bytes
        // than its wait asks for, so that every wait goes on from the one
        // before.  A frame that keeps coming is no silence,
        // and only a silence as long as the time-out ends it.
        {"listing_frame_in_pieces_past_the_time_out", {"dirdl#2/0:delay=4000", in_pieces}, 0},
    };
    for (const Late& late : cases) {
        Case c = make_case(late.name, late.faults);
        c.line_in_step = true;
        c.timeouts = late.timeouts;
        c.absent = {"\nAttempt 2 of "};
        c.extra = expect_clean_but_for_time_outs;
        c.bound_seconds = 90;
        all.push_back(c);
    }
    return all;
}

std::vector<Case> all_cases() {
    std::vector<Case> all;
    for (const Stage& s : stages())
        for (Kind kind : {Kind::lost, Kind::late, Kind::cut_then_silence, Kind::damaged, Kind::one_more,
                          Kind::one_fewer, Kind::split_100_150_50, Kind::single_bytes, Kind::glued})
            all.push_back(line_case(s, kind));
    for (const Case& c : lies()) all.push_back(c);
    for (const Case& c : late_answers()) all.push_back(c);
    for (const Case& c : disk_and_line()) all.push_back(c);
    return all;
}

// ---------------------------------------------------------------------------

class FaultMatrix : public testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EndsBoundedAndKeepsEveryFile) {
    const Case& c = GetParam();
    e2e::Run run;
    run.disk_text = c.disk;
    run.camera = c.camera;
    run.faults = c.faults;
    run.files_before = c.before;
    run.timeout_seconds = c.bound_seconds + 60;
    run.keep_folder = true;
    if (!c.wrapper.empty()) {
        run.program = "/bin/sh";
        run.args = {"-c", c.wrapper, "sh", e2e::mirvale()};
    }
    e2e::Result r = e2e::execute(run);

    // The end, in time, with its status.
    ASSERT_FALSE(r.timed_out) << "still running after " << run.timeout_seconds << " s";
    EXPECT_LT(r.elapsed_seconds, c.bound_seconds);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;

    // The folder: what was there, unchanged, and exactly the pictures that
    // should have landed.
    Files expected = c.before;
    for (const auto& [name, content] : c.lands) expected[name] = content;
    for (const auto& [name, content] : r.files) {
        if (expected.count(name)) continue;
        if (c.reported_extras && !content.empty()) {
            expect_difference_line(r.out, name, {static_cast<long long>(content.size())});
            continue;
        }
        ADD_FAILURE() << "unexpected file " << name << " (" << content.size() << " bytes)";
    }
    for (const auto& [name, content] : expected) {
        auto found = r.files.find(name);
        if (found == r.files.end()) {
            ADD_FAILURE() << "missing file " << name;
            continue;
        }
        EXPECT_TRUE(found->second == content)
            << name << ": " << found->second.size() << " bytes, expected " << content.size() << "; "
            << e2e::expect::first_difference(found->second, content);
    }

    // The trace.
    if (c.trace) {
        std::size_t at = 0;
        for (const std::string& part : c.trace(r)) {
            std::size_t found = r.out.find(part, at);
            if (found == std::string::npos) {
                ADD_FAILURE() << "the trace lacks, after byte " << at << ": \""
                              << e2e::expect::printable(part, 0, 400) << "\"";
                break;
            }
            at = found + part.size();
        }
    }
    for (const std::string& part : c.absent) {
        EXPECT_EQ(r.out.find(part), std::string::npos)
            << "the trace holds \"" << e2e::expect::printable(part, 0, 80) << "\"";
    }
    if (c.timeouts >= 0) {
        EXPECT_EQ(count_of(r.out, timeout_line), c.timeouts);
    }

    // The line.
    if (c.ends_with_closing) {
        ASSERT_GE(r.received.size(), 4u);
        EXPECT_EQ(to_hex(r.received.substr(r.received.size() - 4)), to_hex(closing()));
    }
    if (c.in_step || c.line_in_step) {
        e2e::expect::Trace clean = clean_run(r);
        if (c.in_step) e2e::expect::same_text(r.out, clean.out);
        EXPECT_EQ(to_hex(r.received), to_hex(clean.line));
        EXPECT_TRUE(r.violations.empty()) << r.report();
    }
    if (c.extra) c.extra(r);
    remove_kept_folder(r);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case>& param_info) {
                             return param_info.param.name;
                         });

}  // namespace
