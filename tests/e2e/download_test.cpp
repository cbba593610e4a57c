// SPDX-License-Identifier: MIT
// The image download end to end: the chunk requests on the line, the trace,
// the name and content of the picture file, and what becomes of a download
// that the camera breaks off or garbles, against the simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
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
using e2e::expect::timeout_line;
using e2e::expect::Trace;
using e2e::expect::up_to_download;
namespace bytes = e2e::bytes;

const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001)";
const std::string file = folder + R"(\AUT_0001.JPG)";
constexpr std::uint32_t stamp = 1000000000;  // 2001-09-09 01:46:40 UTC
const std::string stamp_name = "aut_20010909-014640.jpg";

// One CTG_ folder with the one file AUT_0001.JPG described by `options`.
e2e::Result run_one_file(const std::string& options, const std::vector<std::string>& camera = {},
                         const std::vector<std::string>& args = {}) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG " + options + "\n";
    run.camera = camera;
    run.args = args;
    run.timeout_seconds = 90;
    return e2e::execute(run);
}

void finish(Trace& t) {
    t.release_file();
    t.end();
}

void expect_trace(const e2e::Result& r, const Trace& t) {
    same_text(r.out, t.out);
    same_text(r.received, t.line, "line");
    EXPECT_TRUE(t.frames_used_up()) << "the camera sent frames the expected trace does not read";
}

// The chunk requests on the line: message sequence (frame byte 17) and
// chunk length (frame bytes 25 to 28) of each, in order.
struct ChunkRequest {
    int seq;
    std::uint32_t length;
    bool operator==(const ChunkRequest& o) const { return seq == o.seq && length == o.length; }
    friend void PrintTo(const ChunkRequest& c, std::ostream* os) {
        *os << "{seq " << c.seq << ", " << c.length << "}";
    }
};

std::vector<ChunkRequest> chunk_requests(const std::string& line) {
    const std::string head = bytes::from_hex("C0 00 10 18 00 · 00 00 00 00 · 12 00 · 01 60 · 18 00 00 00");
    std::vector<ChunkRequest> found;
    for (std::size_t at = line.find(head); at != std::string::npos; at = line.find(head, at + 1)) {
        std::uint32_t length = 0;
        for (std::size_t i = 4; i-- > 0;)
            length = (length << 8) | static_cast<unsigned char>(line[at + 25 + i]);
        found.push_back({static_cast<unsigned char>(line[at + 17]), length});
    }
    return found;
}

// The dots right after "\nfile =<name>".
int dots_after_name(const std::string& out, const std::string& name) {
    std::size_t at = out.find("\nfile =" + name);
    if (at == std::string::npos) return -1;
    at += 7 + name.size();
    std::size_t end = out.find_first_not_of('.', at);
    return static_cast<int>((end == std::string::npos ? out.size() : end) - at);
}

// --- chunk lengths ---------------------------------------------------------

struct ChunkSize {
    const char* name;
    std::uint32_t size;
    std::vector<std::uint32_t> lengths;
    friend void PrintTo(const ChunkSize& c, std::ostream* os) { *os << c.name; }
};

class ChunkSizes : public ::testing::TestWithParam<ChunkSize> {};

TEST_P(ChunkSizes, RequestsAddUpToTheFileAndTheFileHoldsItsBytes) {
    const ChunkSize& c = GetParam();
    e2e::Result r = run_one_file("size=" + std::to_string(c.size) + " timestamp=1000000000");
    expect_clean(r);

    Trace t = up_to_download(r, folder, file);
    t.download(c.size, stamp_name);
    finish(t);
    expect_trace(r, t);
    std::vector<ChunkRequest> expected;
    // Main sequence 1-7, folder 8-11, open and prepare 12 and 13: the file's one value is 14.
    for (std::uint32_t length : c.lengths) expected.push_back({14, length});
    EXPECT_EQ(chunk_requests(r.received), expected);
    ASSERT_EQ(r.files.count(stamp_name), 1u);
    EXPECT_TRUE(r.files.at(stamp_name) == counter_content(c.size, stamp)) << r.files.at(stamp_name).size();
}

INSTANTIATE_TEST_SUITE_P(Download, ChunkSizes,
                         ::testing::Values(ChunkSize{"Size9307", 9307, {9307}},
                                           ChunkSize{"Size9308", 9308, {9308}},
                                           ChunkSize{"Size9309", 9309, {9308, 1}},
                                           ChunkSize{"TwoChunksAndOneByte", 2 * 9308 + 1, {9308, 9308, 1}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Download, OneByteFileIsOneRequestAndItsNameComesFromTheZeroFill) {
    // File data bytes 50 to 53 lie past the single byte, in the frame's zero
    // fill: timestamp 0.
    e2e::Result r = run_one_file("content-hex=5A");
    expect_clean(r);
    const std::string name = "aut_19700101-000000.jpg";
    Trace t = up_to_download(r, folder, file);
    t.download(1, name);
    finish(t);
    expect_trace(r, t);
    EXPECT_EQ(chunk_requests(r.received), (std::vector<ChunkRequest>{{14, 1}}));
    const std::map<std::string, std::string> expected{{name, "\x5A"}};
    EXPECT_TRUE(r.files == expected);
}

// --- dots -----------------------------------------------------------------

struct Dots {
    const char* name;
    std::uint32_t size;
    int chunk_body;  // body bytes per chunk frame: the first carries 36 fewer
    int dots;
    friend void PrintTo(const Dots& d, std::ostream* os) { *os << d.name; }
};

class DotsPerFrame : public ::testing::TestWithParam<Dots> {};

TEST_P(DotsPerFrame, EveryDataFrameButTheFirstOfEachChunkPrintsADot) {
    const Dots& d = GetParam();
    e2e::Result r = run_one_file("size=" + std::to_string(d.size) + " timestamp=1000000000",
                                 {"--chunk-body", std::to_string(d.chunk_body)});
    expect_clean(r);
    Trace t = up_to_download(r, folder, file);
    t.download(d.size, stamp_name);
    finish(t);
    expect_trace(r, t);
    EXPECT_EQ(dots_after_name(r.out, stamp_name), d.dots);
    ASSERT_EQ(r.files.count(stamp_name), 1u);
    EXPECT_TRUE(r.files.at(stamp_name) == counter_content(d.size, stamp));
}

INSTANTIATE_TEST_SUITE_P(
    Download, DotsPerFrame,
    ::testing::Values(Dots{"OneFrame", 100, 292, 0}, Dots{"OneFullFrame", 256, 292, 0},  // 256 = 292 - 36
                      Dots{"TwoFrames", 257, 292, 1},
                      Dots{"ElevenFrames", 1000, 100, 10},  // 64 + 9 x 100 + 36
                      Dots{"TwoChunks", 9309, 292, 31}),    // 256 + 31 x 292 = 9308, then 1 byte alone
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the picture's name ------------------------------------------------------

struct Prefix {
    const char* indicator;
    const char* prefix;
    friend void PrintTo(const Prefix& p, std::ostream* os) { *os << p.indicator; }
};

class PrefixByte : public ::testing::TestWithParam<Prefix> {};

TEST_P(PrefixByte, AboveNineteenIsAPicture) {
    const Prefix& p = GetParam();
    e2e::Result r = run_one_file(std::string("size=500 timestamp=1000000000 indicator=") + p.indicator);
    expect_clean(r);
    const std::string name = std::string(p.prefix) + "20010909-014640.jpg";
    Trace t = up_to_download(r, folder, file);
    t.download(500, name);
    finish(t);
    expect_trace(r, t);
    const std::map<std::string, std::string> expected{{name, counter_content(500, stamp)}};
    EXPECT_TRUE(r.files == expected);
}

INSTANTIATE_TEST_SUITE_P(Download, PrefixByte,
                         ::testing::Values(Prefix{"19", "thm_"}, Prefix{"20", "aut_"}, Prefix{"200", "aut_"}),
                         [](const auto& param_info) {
                             return "Indicator" + std::string(param_info.param.indicator);
                         });

struct Stamp {
    std::uint32_t seconds;
    const char* formatted;
    friend void PrintTo(const Stamp& s, std::ostream* os) { *os << s.seconds; }
};

class Timestamps : public ::testing::TestWithParam<Stamp> {};

TEST_P(Timestamps, AreUnsignedSecondsInUtc) {
    const Stamp& s = GetParam();
    e2e::Result r = run_one_file("size=500 timestamp=" + std::to_string(s.seconds));
    expect_clean(r);
    const std::string name = std::string("aut_") + s.formatted + ".jpg";
    Trace t = up_to_download(r, folder, file);
    t.download(500, name);
    finish(t);
    expect_trace(r, t);
    const std::map<std::string, std::string> expected{{name, counter_content(500, s.seconds)}};
    EXPECT_TRUE(r.files == expected);
}

INSTANTIATE_TEST_SUITE_P(Download, Timestamps,
                         ::testing::Values(Stamp{0, "19700101-000000"}, Stamp{stamp, "20010909-014640"},
                                           Stamp{2147483647, "20380119-031407"},
                                           Stamp{2147483648u, "20380119-031408"},  // top bit set: after 2038
                                           Stamp{4294967295u, "21060207-062815"}),
                         [](const auto& param_info) {
                             return "At" + std::to_string(param_info.param.seconds);
                         });

// The names above are UTC only if the runs have a zone where local time
// differs: the harness gives them one, and its file must be there.
TEST(Download, RunsAreInAZoneFarFromUtc) {
    e2e::Run run;
    run.program = "/bin/sh";
    run.args = {"-c", "date -d @1000000000 '+%Y%m%d-%H%M%S %z'; printf %s \"$TZ\""};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, std::string("20010909-143140 +1245\n") + e2e::far_zone)
        << "is tzdata installed (/usr/share/zoneinfo/" << e2e::far_zone << ")?";
}

TEST(Download, TheNameComesFromTheFirstChunkOnly) {
    // Bytes 50 to 53 of the second chunk's data (file bytes 9358 to 9361)
    // hold another time; the name does not change.
    e2e::Result r = run_one_file("size=9400 timestamp=1234567890");
    expect_clean(r);
    const std::string name = "aut_20090213-233130.jpg";
    Trace t = up_to_download(r, folder, file);
    t.download(9400, name);
    finish(t);
    expect_trace(r, t);
    const std::map<std::string, std::string> expected{{name, counter_content(9400, 1234567890)}};
    EXPECT_TRUE(r.files == expected);
}

// --- the sequence counter wrapping ------------------------------------------

TEST(Download, WithCountAt255EveryChunkRequestCarriesZero) {
    // 7 requests of the main sequence, 3 folders of 4, 78 files of size 0
    // with 3 each and the open and prepare of the file: 255.
    std::string disk = "folder CTG_0001\nfolder CTG_0002\nfolder CTG_0003\n";
    for (int i = 0; i < 78; ++i) disk += "file AUT_Z" + std::to_string(i) + ".JPG size=60 reported=0\n";
    disk += "file AUT_0001.JPG size=18617 timestamp=1000000000\n";
    disk += "file AUT_0002.JPG size=100 timestamp=1234567890\n";
    e2e::Run run;
    run.disk_text = disk;
    run.timeout_seconds = 90;
    e2e::Result r = e2e::execute(run);
    expect_clean(r);

    Trace t(r.sent);
    t.connect();
    t.main_sequence();
    t.dirent(5);
    const std::string root = R"(REMOVABLE_1:\DC97)";
    for (int i = 1; i <= 2; ++i) {
        const std::string empty = root + "\\CTG_000" + std::to_string(i);
        t.dir(empty, i + 1);
        t.folder(empty, 2);
    }
    const std::string third = root + R"(\CTG_0003)";
    t.dir(third, 4);
    t.folder(third, 82);
    for (int i = 0; i < 78; ++i) {
        const std::string path = third + "\\AUT_Z" + std::to_string(i) + ".JPG";
        t.filename(path);
        t.file(path, 0, "");
    }
    t.filename(third + R"(\AUT_0001.JPG)");
    t.open_and_prepare(third + R"(\AUT_0001.JPG)");
    ASSERT_EQ(t.count, 255);
    const std::string wrapped_file = t.handle;
    t.download(18617, stamp_name);
    t.release_file();
    t.filename(third + R"(\AUT_0002.JPG)");
    t.file(third + R"(\AUT_0002.JPG)", 100, "aut_20090213-233130.jpg");
    t.end();
    expect_trace(r, t);
    EXPECT_EQ(chunk_requests(r.received),
              (std::vector<ChunkRequest>{{0, 9308}, {0, 9308}, {0, 1}, {4, 100}}));
    // The acknowledgement of the last chunk carries 0 as well; the release then 1.
    EXPECT_NE(r.received.find(bytes::chunk(0, wrapped_file, 1) + bytes::program_ack(0) +
                              bytes::forgetf(1, wrapped_file)),
              std::string::npos);
    EXPECT_EQ(r.files.size(), 2u);
    ASSERT_EQ(r.files.count(stamp_name), 1u);
    EXPECT_TRUE(r.files.at(stamp_name) == counter_content(18617, stamp));
}

// --- a download the camera breaks off ------------------------------------------

struct BrokenOff {
    const char* name;
    std::uint32_t size;
    std::vector<std::string> faults;
    // Per chunk asked for: the data frames that arrive whole; the last chunk
    // listed is the one cut off, the ones before it arrive complete.
    std::vector<int> frames;
    std::size_t stray_bytes;  // of a frame cut short
    // Not one byte of the last chunk's answer came: its request is written
    // again, and the camera, which served it, answers the repeat with the
    // nothing it has left.
    bool asked_again = false;
    friend void PrintTo(const BrokenOff& b, std::ostream* os) { *os << b.name; }
};

class TimeOutInADownload : public ::testing::TestWithParam<BrokenOff> {};

// With no attempt after the first (--retries 0): no further chunk, and
// nothing under the picture's name; what came whole is kept as
// .damaged.jpg.
TEST_P(TimeOutInADownload, AsksForNoMoreAndLeavesNoFile) {
    const BrokenOff& b = GetParam();
    std::vector<std::string> camera;
    for (const std::string& f : b.faults) camera.insert(camera.end(), {"--fault", f});
    e2e::Result r =
        run_one_file("size=" + std::to_string(b.size) + " timestamp=1000000000", camera, {"--retries", "0"});
    expect_clean(r, 1);  // the picture is lost

    Trace t = up_to_download(r, folder, file);
    std::vector<std::uint32_t> lengths = e2e::expect::chunk_lengths(b.size);
    ++t.count;
    for (std::size_t k = 0; k < b.frames.size(); ++k) {
        t.line += bytes::chunk(t.count, t.handle, lengths[k]);
        bool cut_off = k + 1 == b.frames.size();
        if (!cut_off) {
            if (k == 0) t.out += "\nreadingfiledate n=300\n\nfile =" + stamp_name;
            t.chunk_reply();
            continue;
        }
        for (int i = 0; i < b.frames[k]; ++i) t.next();
        t.skip_bytes(b.stray_bytes);
        if (k == 0 && b.frames[k] == 0) {
            t.out += timeout_line;
            t.out += "\nreadingfiledate n=0\n";
        } else {
            if (k == 0) t.out += "\nreadingfiledate n=300\n\nfile =" + stamp_name;
            t.out += std::string(static_cast<std::size_t>(std::max(0, b.frames[k] - 2)), '.');
            t.out += timeout_line;
        }
        t.line += bytes::program_ack(t.count);
        if (!b.asked_again) continue;
        t.out += "\nNo answer to the chunk request: asking again";
        t.line += bytes::chunk(t.count, t.handle, lengths[k]);
        t.next();
        t.next();
        t.line += bytes::program_ack(t.count);
        t.out += "\nThe chunk answer brought 0 of " + std::to_string(lengths[k]) + " bytes: not used";
        t.out += "\nThe chunk answers after the repeated request were not shown to be in step: not used";
    }
    // The line that names the picture comes once the file is released.
    t.release_file();
    std::string before = t.out;
    t.out.clear();
    t.end();
    std::string line = one_extra_line(r.out, before, "", t.out);
    EXPECT_NE(line, "") << e2e::expect::first_difference(r.out, before + t.out);
    EXPECT_NE(line.find(file), std::string::npos) << line;
    same_text(r.received, t.line, "line");
    EXPECT_TRUE(t.frames_used_up());
    for (const auto& [name, content] : r.files)
        EXPECT_NE(name.find(".damaged.jpg"), std::string::npos) << name << " holds a picture not whole";
    EXPECT_LE(r.files.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Download, TimeOutInADownload,
    ::testing::Values(
        BrokenOff{"InTheFirstFrame", 100, {"chunk#1/0:drop", "chunk#1/last:drop"}, {0}, 0},
        BrokenOff{
            "AfterTheFirstFrame", 600, {"chunk#1/1:drop", "chunk#1/2:drop", "chunk#1/last:drop"}, {1}, 0},
        BrokenOff{"InACutFrame", 600, {"chunk#1/1:cut=100", "chunk#1/2:drop", "chunk#1/last:drop"}, {1}, 100},
        BrokenOff{"BeforeTheClosingFrame", 9400, {"chunk#1/last:drop"}, {32}, 0},
        BrokenOff{"InTheSecondChunk", 9318, {"chunk#2/0:drop", "chunk#2/last:drop"}, {32, 0}, 0, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- a download that arrives, but not as reported ----------------------------

struct Garbled {
    const char* name;
    std::string options;
    std::uint32_t size;  // of the picture
    std::vector<std::string> faults;
    bool repaired;  // a second attempt brings the picture whole
    friend void PrintTo(const Garbled& g, std::ostream* os) { *os << g.name; }
};

class GarbledDownload : public ::testing::TestWithParam<Garbled> {};

// A chunk answer that is damaged, or brings other data than asked for, is
// never saved as the picture: a second attempt brings it whole, or, when the
// camera never gives what it reported, the picture is named as not
// downloaded and nothing is kept under its name.
TEST_P(GarbledDownload, IsRepairedOrNamedAsNotDownloaded) {
    const Garbled& g = GetParam();
    std::vector<std::string> camera;
    for (const std::string& f : g.faults) camera.insert(camera.end(), {"--fault", f});
    e2e::Result r = run_one_file(g.options + " timestamp=1000000000", camera);
    expect_clean(r, g.repaired ? 0 : 1);
    if (g.repaired) {
        EXPECT_NE(r.out.find("\nAttempt 2 of " + file), std::string::npos);
        const std::map<std::string, std::string> expected{{stamp_name, counter_content(g.size, stamp)}};
        EXPECT_TRUE(r.files == expected) << (r.files.count(stamp_name) ? r.files.at(stamp_name).size() : 0);
    } else {
        EXPECT_NE(r.out.find(file + " not downloaded"), std::string::npos);
        EXPECT_TRUE(r.files.empty()) << r.files.begin()->first;
    }
}

INSTANTIATE_TEST_SUITE_P(Download, GarbledDownload,
                         ::testing::Values(
                             // The camera has 9000 bytes of the 20000 it reports: the first chunk
                             // falls short, the second brings nothing, in every attempt.
                             Garbled{"LessThanReported", "size=9000 reported=20000", 9000, {}, false},
                             // Frame 1 carries 44 bytes; a body length of 100 claims 56 more.
                             Garbled{"MoreThanReported", "size=300", 300, {"chunk#1/1:body=100"}, true},
                             Garbled{
                                 "BadCrcFrames", "size=700", 700, {"chunk#1/0:crc", "chunk#1/2:crc"}, true},
                             // A first frame with a body below the 36-byte header gives no data.
                             Garbled{"FirstBodyZero", "size=600", 600, {"chunk#1/0:body=0"}, true},
                             Garbled{"FirstBody35", "size=600", 600, {"chunk#1/0:body=35"}, true},
                             // Above 292 the body is taken as 292: 256 bytes from frame byte 41 on.
                             Garbled{"FirstBodyAbove292", "size=100", 100, {"chunk#1/0:body=1000"}, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The top bit of frame byte 4 is no part of the length: 0x8088 is 136, the
// frame's true length, and the download is as without the fault.
TEST(Download, TheTopBitOfTheBodyLengthIsNoPartOfIt) {
    e2e::Result r = run_one_file("size=100 timestamp=1000000000", {"--fault", "chunk#1/0:body=0x8088"});
    expect_clean(r);
    Trace t = up_to_download(r, folder, file);
    t.download(100, stamp_name);
    finish(t);
    same_text(r.out, t.out);
    same_text(r.received, t.line, "line");
    const std::map<std::string, std::string> expected{{stamp_name, counter_content(100, stamp)}};
    EXPECT_TRUE(r.files == expected);
}

// --- damaged copies of earlier runs ----------------------------------------

// A file in the folder before a run that saves the picture whole, and
// whether the run takes it for an earlier run's damaged copy of the picture
// and removes it, or leaves it and names it as one that can go.
struct EarlierFile {
    std::string name;
    std::string content;
    bool removed;
    bool can_go = false;
};

std::string with_zeros(std::string content, std::size_t from, std::size_t length) {
    return content.replace(from, length, length, '\0');
}

// Only a copy that holds nothing but the picture's own bytes (zeros where a
// part never came), most of them, under one of its damaged names goes.
TEST(DamagedCopy, OfAnEarlierRunIsRemovedOnceThePictureIsSavedWhole) {
    const std::string picture = counter_content(20000, stamp);
    std::string other_picture = picture;
    other_picture[15000] = 0x55;  // another picture of the same second
    const std::vector<EarlierFile> earlier = {
        // Frame 10 of the first chunk never came.
        {"aut_20010909-014640.damaged.jpg", with_zeros(picture, 256 + 9 * 292, 292), true},
        // Its last chunk never came.
        {"aut_20010909-014640-2.damaged-2.jpg", picture.substr(0, 18616), true},
        {"aut_20010909-014640.damaged-2.jpg", with_zeros(other_picture, 1000, 292), false},
        // The first frame alone: it could be the start of another picture
        // of the same second, so it stays, named as one that can go.
        {"aut_20010909-014640.damaged-3.jpg", with_zeros(picture, 256, 20000 - 256), false, true},
        {"aut_20010909-014641.damaged.jpg", picture, false},
        {"aut_20010909-014640.damaged-4.jpg", picture + "x", false},
        {"aut_20010909-014640.damaged.jpeg", picture, false},
    };
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    for (const EarlierFile& f : earlier) run.files_before[f.name] = f.content;
    run.args = {"4"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(r.files[stamp_name], picture);
    for (const EarlierFile& f : earlier) {
        EXPECT_EQ(f.removed ? 0u : 1u, r.files.count(f.name)) << f.name;
        std::string said = "mirvale: damaged copy of an earlier run removed, whole now as " + stamp_name +
                           ": " + f.name + "\n";
        EXPECT_EQ(f.removed, r.err.find(said) != std::string::npos) << f.name << "\n" << r.err;
        std::string can_go = "mirvale: most likely a damaged copy of an earlier run, whole now as " +
                             stamp_name + "; it can go: " + f.name + "\n";
        EXPECT_EQ(f.can_go, r.err.find(can_go) != std::string::npos) << f.name << "\n" << r.err;
    }
}

// A copy kept in this run stays, even when the same picture comes whole
// later in it (its summary names the copy); the next run that saves the
// picture whole removes it.
TEST(DamagedCopy, KeptInThisRunStaysUntilALaterRunSavesThePictureWhole) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=20000 timestamp=1000000000\n"
        "file AUT_0002.JPG size=20000 timestamp=1000000000\n";
    run.faults = {"chunk#1/10:crc"};
    run.args = {"--retries", "0", "4"};
    e2e::Result first = e2e::execute(run);
    EXPECT_EQ(1, first.exit_status) << first.err;
    const std::string damaged = "aut_20010909-014640.damaged.jpg";
    ASSERT_EQ(1u, first.files.count(damaged)) << first.err;
    EXPECT_EQ(1u, first.files.count(stamp_name));
    EXPECT_EQ(std::string::npos, first.err.find("damaged copy of an earlier run")) << first.err;

    run.files_before = first.files;
    run.faults.clear();
    run.args = {"4"};
    e2e::Result second = e2e::execute(run);
    expect_clean(second);
    EXPECT_EQ(0u, second.files.count(damaged)) << second.err;
    EXPECT_EQ(3u, second.files.size());
    EXPECT_NE(
        std::string::npos,
        second.err.find(
            "mirvale: damaged copy of an earlier run removed, whole now as aut_20010909-014640-2.jpg: " +
            damaged + "\n"))
        << second.err;
}

}  // namespace
