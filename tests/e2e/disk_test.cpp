// SPDX-License-Identifier: MIT
// The local side of a download end to end: names already taken, a folder
// that cannot take a file, a full disk and an interrupt, with the real
// program against the simulated camera.  Some runs start mirvale through a
// small shell wrapper that changes its surroundings first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::counter_content;
using e2e::expect::expect_clean;
using e2e::expect::one_extra_line;
using e2e::expect::same_text;
using e2e::expect::Trace;
using e2e::expect::up_to_download;
namespace bytes = e2e::bytes;

const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001)";
const std::string file = folder + R"(\AUT_0001.JPG)";
constexpr std::uint32_t stamp = 1000000000;
const std::string base = "aut_20010909-014640";
const std::string plain = base + ".jpg";

e2e::Run one_file_run(std::uint32_t size, const std::vector<std::string>& camera = {}) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\nfile AUT_0001.JPG size=" + std::to_string(size) + " timestamp=1000000000\n";
    run.camera = camera;
    run.timeout_seconds = 90;
    return run;
}

// mirvale started by `sh -c script`, with its path as $0 and "4" as $1.
void through_shell(e2e::Run& run, const std::string& script) {
    run.program = "/bin/sh";
    run.args = {"-c", script, e2e::mirvale(), "4"};
}

// --- names already taken ---------------------------------------------------

struct Taken {
    const char* name;
    std::vector<std::string> existing;
    std::string saved_as;
    friend void PrintTo(const Taken& t, std::ostream* os) { *os << t.name; }
};

class NameAlreadyTaken : public ::testing::TestWithParam<Taken> {};

TEST_P(NameAlreadyTaken, TheLowestFreeSuffixFromTwoIsUsedAndNothingIsOverwritten) {
    const Taken& c = GetParam();
    e2e::Run run = one_file_run(500);
    for (const std::string& name : c.existing) run.files_before[name] = "earlier picture " + name + "\n";
    e2e::Result r = e2e::execute(run);
    expect_clean(r);

    Trace t = up_to_download(r, folder, file);
    t.download(500, c.saved_as);
    t.release_file();
    t.end();
    same_text(r.out, t.out);
    same_text(r.received, t.line, "line");
    std::map<std::string, std::string> expected = run.files_before;
    expected[c.saved_as] = counter_content(500, stamp);
    EXPECT_TRUE(r.files == expected);
    for (const auto& [name, content] : run.files_before)
        EXPECT_EQ(r.files.count(name) ? r.files.at(name) : "(gone)", content) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Disk, NameAlreadyTaken,
    ::testing::Values(Taken{"PlainTaken", {plain}, base + "-2.jpg"},
                      Taken{"PlainAndTwoTaken", {plain, base + "-2.jpg"}, base + "-3.jpg"},
                      Taken{"PlainAndThreeTaken", {plain, base + "-3.jpg"}, base + "-2.jpg"},
                      Taken{"OnlyTwoTaken", {base + "-2.jpg"}, plain}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Disk, ADanglingSymbolicLinkCountsAsTaken) {
    e2e::Run run = one_file_run(500);
    through_shell(run, "ln -s nowhere " + plain + " && exec \"$0\" \"$@\"");
    e2e::Result r = e2e::execute(run);
    expect_clean(r);

    Trace t = up_to_download(r, folder, file);
    t.download(500, base + "-2.jpg");
    t.release_file();
    t.end();
    same_text(r.out, t.out);
    // Nothing was written through the link: "nowhere" does not exist.
    const std::map<std::string, std::string> expected{{base + "-2.jpg", counter_content(500, stamp)}};
    EXPECT_TRUE(r.files == expected);
}

TEST(Disk, ANameTakenDuringTheDownloadGetsTheNextFreeSuffix) {
    // The second frame comes 3 s late; meanwhile the wrapper puts a file
    // under the name that was printed.
    e2e::Run run = one_file_run(600, {"--fault", "chunk#1/1:delay=3000"});
    through_shell(run,
                  "\"$0\" \"$@\" & pid=$!\n"
                  "while [ -z \"$(ls -A .)\" ] && kill -0 $pid 2>/dev/null; do sleep 0.05; done\n"
                  "echo other > " +
                      plain +
                      "\n"
                      "wait $pid\n");
    e2e::Result r = e2e::execute(run);
    expect_clean(r);

    Trace t = up_to_download(r, folder, file);
    t.download(600, plain);  // the name printed is the one free when the first frame came
    std::string before = t.out;
    t.out.clear();
    t.release_file();
    t.end();
    std::string line = one_extra_line(r.out, before, "", t.out);
    EXPECT_NE(line.find(base + "-2.jpg"), std::string::npos)
        << e2e::expect::first_difference(r.out, before + t.out);
    same_text(r.received, t.line, "line");
    const std::map<std::string, std::string> expected{{plain, "other\n"},
                                                      {base + "-2.jpg", counter_content(600, stamp)}};
    EXPECT_TRUE(r.files == expected);
}

// --- a folder that takes no file ------------------------------------------

// The wrapper that makes the working folder unwritable for mirvale: the
// folder loses its write bits, and as root mirvale also loses the
// capabilities that would override them.  Empty when that cannot be done.
std::string unwritable_folder_wrapper() {
    const std::string drop = "setpriv --bounding-set -dac_override,-dac_read_search";
    bool root = geteuid() == 0;
    if (root) {
        // Does dropping the capabilities work here, and does it deny the write?
        std::string probe = drop +
                            " sh -c 'd=$(mktemp -d) && chmod 555 \"$d\" && ! touch \"$d/x\" 2>/dev/null;"
                            " s=$?; chmod 755 \"$d\"; rm -rf \"$d\"; exit $s' >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) return "";
    }
    return "chmod a-w . && " + std::string(root ? drop + " " : "") +
           "\"$0\" \"$@\"; s=$?; chmod u+w .; exit $s";
}

// The run ends before the port is opened: the camera is never woken, and
// one line names the folder and the reason.
TEST(Disk, AnUnwritableFolderEndsTheRunAtOnceWithStatusOne) {
    std::string wrapper = unwritable_folder_wrapper();
    if (wrapper.empty())
        GTEST_SKIP() << "running as root without a way to drop the capabilities that override file "
                        "permissions (setpriv --bounding-set failed), so no folder can be made unwritable";
    e2e::Run run = one_file_run(9400);
    through_shell(run, wrapper);
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(r.received, "");
    EXPECT_TRUE(r.has_event("nothing received"));
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(r.out, "serial1\ncannot create a file in " + r.folder + ": Permission denied");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot create a file in " + r.folder + ": Permission denied"), std::string::npos)
        << r.err;
}

// --- a full disk -------------------------------------------------------------

struct FullDisk {
    const char* name;
    std::uint32_t size;
    bool stops_early;  // far more than fits: the last chunks are never asked for
    friend void PrintTo(const FullDisk& f, std::ostream* os) { *os << f.name; }
};

class DiskFull : public ::testing::TestWithParam<FullDisk> {};

TEST_P(DiskFull, LeavesNoFileAndSaysWhichFileWasNotDownloaded) {
    // A file size limit of 5000 bytes stands for a disk that fills up.
    const std::uint32_t size = GetParam().size;
    e2e::Run run = one_file_run(size);
    run.program = "/usr/bin/prlimit";
    run.args = {"--fsize=5000", e2e::mirvale(), "4"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r, 1);  // the picture is lost

    // The failing write may show only when data reaches the disk: the
    // chunks up to then are read and acknowledged, and none after.
    std::vector<std::uint32_t> lengths = e2e::expect::chunk_lengths(size);
    const std::string chunk_head = bytes::from_hex("C0 00 10 18 00 · 00 00 00 00 · 12 00");
    std::size_t asked = 0;
    for (std::size_t at = r.received.find(chunk_head); at != std::string::npos;
         at = r.received.find(chunk_head, at + 1))
        ++asked;
    ASSERT_GE(asked, 1u);
    ASSERT_LE(asked, lengths.size());
    if (GetParam().stops_early) {
        EXPECT_LT(asked, lengths.size());
    }

    Trace t = up_to_download(r, folder, file);
    t.download_header(plain);
    for (std::size_t k = 0; k < asked; ++k) {
        t.line += bytes::chunk(t.count, t.handle, lengths[k]);
        t.chunk_reply();
    }
    std::string before = t.out;
    t.out.clear();
    t.release_file();
    t.end();
    std::string line = one_extra_line(r.out, before, "", t.out);
    EXPECT_NE(line, "") << e2e::expect::first_difference(r.out, before + t.out);
    EXPECT_NE(line.find(file), std::string::npos) << line;
    same_text(r.received, t.line, "line");
    EXPECT_TRUE(r.files.empty()) << r.files.begin()->first;
}

INSTANTIATE_TEST_SUITE_P(Disk, DiskFull,
                         ::testing::Values(FullDisk{"ThreeChunks", 20000, false},
                                           FullDisk{"ElevenChunks", 100000, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- on the disk before it has its name --------------------------------------

// What happened to the download's temporary file, from the program's system
// calls as strace logs them: "create", "write", "sync" (fsync or fdatasync),
// "close" and "name NAME" (renamed or linked to NAME), in order, repeats
// of one step merged.
std::vector<std::string> temporary_file_history(const std::string& log) {
    static const std::regex create(R"re(^open(at)?\(.*"(\.mirvale-[^"]*\.part)".* = (\d+)$)re");
    static const std::regex on_fd(R"re(^(\w+)\((\d+)[,)].* = (-?\d+))re");
    static const std::regex naming(
        R"re(^(rename|renameat|renameat2|link|linkat)\(.*"([^"]*)".*"([^"]*)".* = 0)re");
    std::vector<std::string> history;
    std::string temp_path;
    std::string fd;
    auto add = [&history](const std::string& step) {
        if (history.empty() || history.back() != step) history.push_back(step);
    };
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (temp_path.empty()) {
            if (std::regex_search(line, m, create)) {
                temp_path = m[2];
                fd = m[3];
                add("create");
            }
            continue;
        }
        if (!fd.empty() && std::regex_search(line, m, on_fd) && m[2] == fd) {
            const std::string call = m[1];
            if (call.find("write") != std::string::npos) add("write");
            if ((call == "fsync" || call == "fdatasync") && m[3] == "0") add("sync");
            if (call == "close") {
                add("close");
                fd.clear();  // the number may now stand for another file
            }
        } else if (std::regex_search(line, m, naming) && m[2] == temp_path) {
            add("name " + m[3].str());
        }
    }
    return history;
}

struct Durable {
    const char* name;
    std::string options;  // of the file in the disk description
    std::uint32_t data;   // bytes the camera sends
    int exit_status;      // 1: kept as .damaged.jpg
    std::vector<std::string> faults = {};
    std::uint32_t missing_from = 0;  // with faults: the one frame missing (292 bytes) begins here
    friend void PrintTo(const Durable& d, std::ostream* os) { *os << d.name; }
};

class OnDiskBeforeItsName : public ::testing::TestWithParam<Durable> {};

TEST_P(OnDiskBeforeItsName, IsTheTemporaryFileAfterItsLastWrite) {
    const Durable& d = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG " + d.options + " timestamp=1000000000\n";
    run.timeout_seconds = 90;
    const std::string calls =
        "trace=open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,fsync,fdatasync,close,"
        "rename,renameat,renameat2,link,linkat";
    // LeakSanitizer cannot work under ptrace; the other checks stay on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    run.program = "strace";
    run.args = {"-qq", "-o", "syscalls.log", "-E", sanitizer, "-e", calls, e2e::mirvale(), "4"};
    run.faults = d.faults;
    if (!d.faults.empty()) run.args.insert(run.args.end() - 1, {"--retries", "0"});
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_status, d.exit_status) << r.err;
    const std::string kept = d.faults.empty() ? plain : plain.substr(0, plain.size() - 4) + ".damaged.jpg";
    ASSERT_EQ(r.files.count(kept), 1u) << r.err;
    std::string content = counter_content(d.data, stamp);
    if (!d.faults.empty()) content.replace(d.missing_from, 292, 292, '\0');
    EXPECT_TRUE(r.files.at(kept) == content);

    ASSERT_EQ(r.files.count("syscalls.log"), 1u) << r.err;
    std::vector<std::string> history = temporary_file_history(r.files.at("syscalls.log"));
    std::string told;
    for (const std::string& step : history) told += step + "; ";
    RecordProperty("history", told);
    auto last_write = std::find(history.rbegin(), history.rend(), "write");
    ASSERT_NE(last_write, history.rend()) << told;
    auto sync = std::find(last_write.base(), history.end(), "sync");
    auto named = std::find(history.begin(), history.end(), "name " + kept);
    ASSERT_NE(named, history.end()) << told;
    EXPECT_LT(sync, named) << "not on disk after the last write and before the name: " << told;
}

INSTANTIATE_TEST_SUITE_P(
    Disk, OnDiskBeforeItsName,
    ::testing::Values(Durable{"SmallerThanAChunk", "size=500", 500, 0},
                      Durable{"OneWholeChunk", "size=9308", 9308, 0},
                      Durable{"ThreeChunks", "size=18617", 18617, 0},
                      // Not whole: what came is kept as .damaged.jpg, on disk
                      // before that name too.  Frame 10 of the second chunk
                      // is damaged and missing (the frames after it are
                      // placed from the chunk's end, as the whole first chunk
                      // showed that answers carry what was asked), and no
                      // attempt follows.
                      Durable{
                          "KeptDamaged", "size=18617", 18617, 1, {"chunk#2/10:crc"}, 9308 + 256 + 9 * 292}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- an interrupt ------------------------------------------------------------

struct Interrupt {
    const char* signal_name;
    int number;
    friend void PrintTo(const Interrupt& i, std::ostream* os) { *os << i.signal_name; }
};

class InterruptDuringADownload : public ::testing::TestWithParam<Interrupt> {};

TEST_P(InterruptDuringADownload, TheAnswerInProgressFinishesThePictureThenTheRunEndsWithTheSignal) {
    // The second frame of the file's only chunk comes 3 s late; the wrapper
    // sends the signal as soon as the download's file shows in the empty
    // folder (and gives up waiting should mirvale end without one).  The
    // stop reads that answer to its end, so the picture is whole: it is
    // saved, the file released, and the run ends as a normal one would, but
    // with the signal's status.
    const Interrupt& s = GetParam();
    e2e::Run run = one_file_run(600, {"--fault", "chunk#1/1:delay=3000"});
    through_shell(run,
                  std::string("\"$0\" \"$@\" & pid=$!\n"
                              "while [ -z \"$(ls -A .)\" ] && kill -0 $pid 2>/dev/null; do sleep 0.05; done\n"
                              "kill -") +
                      s.signal_name + " $pid\n" + "wait $pid\n");
    e2e::Result r = e2e::execute(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 128 + s.number);

    Trace t = up_to_download(r, folder, file);
    t.download(600, plain);
    t.release_file();
    t.end();
    same_text(r.out, t.out);
    same_text(r.received, t.line, "line");
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{plain, counter_content(600, stamp)}}));
    EXPECT_NE(r.err.find("mirvale: stopped: no picture was in progress\n"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Disk, InterruptDuringADownload,
                         ::testing::Values(Interrupt{"INT", 2}, Interrupt{"TERM", 15}),
                         [](const auto& param_info) { return std::string(param_info.param.signal_name); });

}  // namespace
