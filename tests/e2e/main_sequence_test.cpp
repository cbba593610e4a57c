// SPDX-License-Identifier: MIT
// The main request sequence, end to end: the seven requests on the line,
// their trace byte for byte, the root listing in one frame or many, and
// what becomes of the sequence when camera frames are lost, late, cut
// short, split or glued.
//
// Two derivations of the expected trace: for runs that stay in step, the
// trace is written out step by step below from the frames the camera sent;
// for every run, the model of line_model.h follows the frame reader
// through faults.  Hand-written texts pin the points each fault case is
// about.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/line_model.h"

namespace {

using namespace e2e::bytes;
using e2e::model::formatted;

const std::string timed_out = e2e::model::timeout_message("serial1");
// The camera's acknowledgement frame: the layout of the program's, with the
// camera's sequence byte 0x37.
const std::string camera_ack = program_ack(0x37);
const std::string first_handle = handle("01000000");

// ------------------------------------------------- the steps, as the trace shows them

std::string count_line(const char* label, int n) {
    return formatted((std::string("\n") + label + "  n=%d\n").c_str(), n);
}

std::string identification(int n, int m, const std::string& reply, const std::string& ack) {
    return "\nSendUnknown" + reply.substr(0, static_cast<std::size_t>(n)) + count_line("Unknown", n) + ack +
           count_line("Unknown", n + m);
}

// The disk query and the disk selection: only the reply frame is dumped.
std::string disk_step(const char* announce, const char* label, int n, int m, const std::string& reply) {
    return std::string(announce) + reply + count_line(label, n) + count_line(label, n + m);
}

std::string sectors(const std::string& reply) {
    std::string text = "\nsectors =";
    for (std::size_t i = 25; i <= 28; ++i) text += formatted(" %d", static_cast<signed char>(reply[i]));
    return text;
}

std::string open_root(int n, int m, const std::string& reply, const std::string& ack) {
    return "\nSendREMOVABLE_1:\\DC97" + reply + sectors(reply) + count_line("Removable", n) + ack +
           count_line("Removable", n + m);
}

std::string prepare_root(int n, int m, const std::string& reply, const std::string& ack) {
    return "\nSendprepdir" + reply + count_line("Prepdir", n) + ack + count_line("Prepdir", n + m);
}

// 15 bits; a body ends at frame byte 296, so no more than 292 bytes are taken.
int body_length(const std::string& frame) {
    int length = static_cast<unsigned char>(frame[3]) | ((static_cast<unsigned char>(frame[4]) & 0x7F) << 8);
    return std::min(length, 292);
}

constexpr int listing_buffer = 30000;

std::string length_line(int collected) { return formatted("\nlen = %d packet= 192", collected); }

// A listing of data frames and the closing acknowledgement frame, all read.
std::string list_root(int step5_total, const std::vector<std::string>& frames) {
    std::string text =
        "\nSenddirdl\nGetting dir" + formatted("\nDirData  n=%d\n", step5_total) + frames[0] + frames[1];
    // What is stored: nothing past the listing buffer.
    int collected = std::max(body_length(frames[0]) - 20, 0);
    text += length_line(collected);
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        collected = std::min(collected + body_length(frames[i]), listing_buffer);
        text += length_line(collected) + frames[i + 1];
    }
    return text + "\nGot dir";
}

std::string release_root(int n, int m, const std::string& reply) {
    return "\nSendforgetd" + reply + formatted("\nForget n=%d", n) + formatted("\nForget n=%d", n + m);
}

// The camera's frames after the greeting and the ping answer, 300 bytes each.
std::vector<std::string> frames_after_negotiation(const std::string& sent) {
    std::vector<std::string> frames;
    for (std::size_t at = 4 * 300; at < sent.size(); at += 300) frames.push_back(sent.substr(at, 300));
    return frames;
}

// Standard output of a run in which every frame came whole and in time:
// the camera answered each of the seven requests with two frames, the
// listing with `frames.size() - 11` data frames and its acknowledgement.
std::string in_step_trace(const std::string& sent, const std::string& walk) {
    std::vector<std::string> f = frames_after_negotiation(sent);
    if (f.size() < 14) return "(the camera sent " + std::to_string(f.size()) + " frames)";
    std::vector<std::string> listing(f.begin() + 10, f.end() - 2);
    return "serial1\nRead BSerial  n=300\n" + sent.substr(0, 300) +
           "\nTrying speed 4\nPinging speed \nPing count = 55" + identification(300, 300, f[0], f[1]) +
           disk_step("\nSendGetdisk", "GetDisk", 300, 300, f[2]) +
           disk_step("\nSendUsedisk", "Usedisk", 300, 300, f[4]) + open_root(300, 300, f[6], f[7]) +
           prepare_root(300, 300, f[8], f[9]) + list_root(600, listing) +
           release_root(300, 300, f[f.size() - 2]) + walk;
}

// The program's share of the line, steps 1 to 7 on root handle `h`.
std::string in_step_line(const std::string& h) {
    return wakeup() + program_ack(0) + speed_attempt(4) + program_ack(0x37) + exchange(unknown1(1), 1) +
           exchange(getdisk(2), 2) + exchange(usedisk(3), 3) + exchange(namefordir(4, root_path), 4) +
           exchange(prepdirdl(5, h), 5) + exchange(dirdl(6, h), 6) + exchange(forgetd(7, h), 7) + closing();
}

int listing_frames(const e2e::Result& r) {
    std::vector<std::string> lines = r.events_starting("request dirdl");
    if (lines.empty()) return 0;
    std::size_t at = lines[0].find("frames=");
    return at == std::string::npos ? 0 : std::stoi(lines[0].substr(at + 7));
}

std::vector<int> length_lines(const std::string& out) {
    std::vector<int> values;
    for (std::size_t at = out.find("\nlen = "); at != std::string::npos; at = out.find("\nlen = ", at + 1))
        values.push_back(std::stoi(out.substr(at + 7)));
    return values;
}

// ------------------------------------------------------------------ cases

struct SequenceCase {
    const char* name;
    std::string disk;
    std::vector<std::string> camera;  // camera options besides the faults
    std::vector<std::string> faults;
    std::optional<std::string> walk;     // the walk's trace when the run stays in step
    std::vector<std::string> witnesses;  // texts the trace must hold, written out by hand
    std::vector<int> lengths;            // the listing's length lines, when the case is about them
    bool clean;                          // the camera has nothing to report
    const char* root_handle = "01000000";
    // The unit that a lost, late or cut frame makes the program try again
    // (its name in the trace's "Attempt 2 of" line); nullptr where nothing
    // is tried again and the model of the frame reader tells the whole run.
    const char* repeated = nullptr;
    // A frame came late, in the wait after the time-out, and was used where
    // it belongs: the in-step run (`walk`) but for one time-out line.
    bool late = false;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

// The whole run as the model of the frame reader works it out.
void expect_as_modelled(const e2e::Result& r, const std::vector<std::string>& faults) {
    auto shapes = e2e::model::run_shapes(2, {2}, listing_frames(r));
    e2e::model::Program expected(e2e::model::answers_on_line(r.sent, shapes, faults), "serial1");
    expected.run(4);
    EXPECT_EQ(e2e::model::difference(r.out, expected.out), "");
    EXPECT_EQ(e2e::model::difference(r.received, expected.line), "");
}

class MainSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(MainSequence, TracesEveryStepAndEndsTheRun) {
    const SequenceCase& c = GetParam();
    e2e::Run run;
    run.disk_text = c.disk.empty() ? "# no sub-folders\n" : c.disk;
    run.camera = c.camera;
    run.faults = c.faults;
    run.timeout_seconds = 90;
    e2e::Result r = e2e::execute(run);

    // However the frames come, the run ends, and normally.
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.events_starting("fault-unused").empty());
    if (c.clean) {
        EXPECT_TRUE(r.violations.empty()) << r.report();
    }

    for (const std::string& text : c.witnesses)
        EXPECT_NE(r.out.find(text), std::string::npos) << to_hex(text);
    if (!c.lengths.empty()) {
        EXPECT_EQ(length_lines(r.out), c.lengths);
    }
    if (c.walk) {
        std::string out = r.out;
        if (c.late) {
            std::size_t at = out.find(timed_out);
            ASSERT_NE(at, std::string::npos) << "the frame was not late";
            out.erase(at, timed_out.size());
            EXPECT_EQ(out.find(timed_out), std::string::npos) << "one time-out only";
        }
        EXPECT_EQ(e2e::model::difference(out, in_step_trace(r.sent, *c.walk)), "");
        EXPECT_EQ(e2e::model::difference(r.received, in_step_line(handle(c.root_handle))), "");
    }
    if (c.late) return;

    if (c.repeated != nullptr) {
        EXPECT_NE(r.out.find(std::string("\nAttempt 2 of ") + c.repeated), std::string::npos) << c.repeated;
        return;
    }
    expect_as_modelled(r, c.faults);
}

std::string root_with_folders(int count) {
    std::string text = "root\n";
    for (int i = 1; i <= count; ++i) text += formatted("folder MISC%02d\n", i);
    return text;
}

std::string dir_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += formatted("\n dir REMOVABLE_1:\\DC97\\MISC%02d", i) + formatted(" %d", i + 1);
    return text;
}

const SequenceCase sequence_cases[] = {
    // ---- every frame whole and in time
    {"EmptyRoot", "", {}, {}, "\ndirent = 0", {"\nDirData  n=600\n"}, {42}, true},
    {"HandleWithTopBitSet",
     "",
     {"--handle", "010000FF"},
     {},
     "\ndirent = 0",
     {"\nsectors = 1 0 0 -1\nRemovable  n=300\n"},
     {},
     true,
     "010000FF"},
    // 22 entries of 21 bytes; 80 bytes in the first frame, 100 in the others.
    {"ListingInManyFrames",
     root_with_folders(20),
     {"--listing-body", "100"},
     {},
     "\ndirent = 20" + dir_lines(20),
     {},
     {80, 180, 280, 380, 462},
     true},
    // The first frame holds only the listing header; the entry count is the
    // first body byte of the second frame.
    {"FirstListingFrameOfBodyLength20",
     "",
     {"--listing-body", "20"},
     {},
     "\ndirent = 0",
     {},
     {0, 20, 40, 42},
     true},
    {"FollowingListingFrameOfBodyLength0",
     "root pad=300\n",
     {"--listing-body", "100"},
     {"dirdl/1:body=0"},
     "\ndirent = 0",
     {},
     {80, 80, 180, 200},
     true},
    // Body lengths beyond a frame's body: 400 is taken as 292 (the first
    // frame gives frame bytes 25 to 296), and the top bit of frame byte 4
    // is not part of the length.
    {"ListingBodyLengthAbove292", "", {}, {"dirdl/0:body=400"}, "\ndirent = 0", {}, {272}, true},
    {"ListingBodyLengthTopBitIgnored", "", {}, {"dirdl/0:body=0x803E"}, "\ndirent = 0", {}, {42}, true},
    // 107 frames: what lies past 30000 bytes is read and dropped.
    {"ListingLongerThanItsBuffer", "root pad=31000\n", {}, {}, "\ndirent = 0", {}, {}, true},
    // Root listings without an entry to visit: the walk writes nothing.
    {"EntryCountZero", "root count=0\n", {}, {}, "\ndirent = -2", {}, {}, true},
    {"EntryCountOne", "root count=1\n", {}, {}, "\ndirent = -1", {}, {}, true},
    {"OnlyADeletedFolder", "folder \\xE5OLD_CTG_1\n", {}, {}, "\ndirent = 1", {}, {}, true},
    {"OnlyAFolderWithoutCTG",
     "folder MISC\n",
     {},
     {},
     "\ndirent = 1\n dir REMOVABLE_1:\\DC97\\MISC 2",
     {},
     {},
     true},

    // ---- frames in pieces or together: nothing changes in the trace
    {"ReplyInPiecesOf100_150_50", "", {}, {"getdisk/0:split=100,150,50"}, "\ndirent = 0", {}, {}, true},
    {"AcknowledgementInPiecesOf100_150_50",
     "",
     {},
     {"forgetd/last:split=100,150,50"},
     "\ndirent = 0",
     {},
     {},
     true},
    {"OpenReplyByteByByte", "", {}, {"namefordir/0:bytes"}, "\ndirent = 0", {}, {}, true},
    {"ListingFrameByteByByte", "", {}, {"dirdl/0:bytes"}, "\ndirent = 0", {}, {}, true},
    {"ReplyGluedToItsAcknowledgement", "", {}, {"prepdirdl/0:glue"}, "\ndirent = 0", {}, {}, true},
    {"ListingFramesGlued",
     root_with_folders(3),
     {"--listing-body", "40"},
     {"dirdl/0:glue", "dirdl/1:glue"},
     "\ndirent = 3" + dir_lines(3),
     {},
     {20, 60, 100, 105},
     true},

    // ---- a read times out, a frame is lost or comes late: the step's unit
    // is tried again, and the run goes on in step to the walk
    {"Step1ReplyTimesOut",
     "",
     {},
     {"unknown1/0:drop", "unknown1/last:late"},
     std::nullopt,
     {"\nSendUnknown" + timed_out, "\ndirent = 0"},
     {},
     false,
     "01000000",
     "the identification"},
    {"Step2ReplyTimesOut",
     "",
     {},
     {"getdisk/0:drop", "getdisk/last:late"},
     std::nullopt,
     {"\nSendGetdisk" + timed_out, "\ndirent = 0"},
     {},
     false,
     "01000000",
     "the disk query"},
    {"Step4ReplyTimesOut",
     "",
     {},
     {"namefordir/0:drop", "namefordir/last:late"},
     std::nullopt,
     {"\nSendREMOVABLE_1:\\DC97" + timed_out, "\ndirent = 0"},
     {},
     false,
     "01000000",
     "REMOVABLE_1:\\DC97"},
    {"Step5ReplyTimesOut",
     "",
     {},
     {"prepdirdl/0:drop", "prepdirdl/last:late"},
     std::nullopt,
     {"\nSendprepdir" + timed_out, "\ndirent = 0"},
     {},
     false,
     "01000000",
     "REMOVABLE_1:\\DC97"},
    {"Step7ReplyTimesOut",
     "",
     {},
     {"forgetd/0:drop", "forgetd/last:late"},
     std::nullopt,
     {"\nSendforgetd" + timed_out, "\ndirent = 0"},
     {},
     false,
     "01000000",
     "REMOVABLE_1:\\DC97"},
    // The camera's acknowledgement frame read in the reply's place.
    {"Step2ReplyLost",
     "",
     {},
     {"getdisk/0:drop"},
     std::nullopt,
     {"\nSendGetdisk" + camera_ack, "\ndirent = 0"},
     {},
     false,
     "01000000",
     "the disk query"},
    {"OnlyListingFrameLost",
     "",
     {},
     {"dirdl/0:drop"},
     std::nullopt,
     {"\nDirData  n=600\n" + camera_ack, "\ndirent = 0"},
     {},
     false,
     "01000000",
     "REMOVABLE_1:\\DC97"},
    // 120 bytes of the listing frame, then the acknowledgement frame: the
    // 300 bytes read are no frame, and what follows them ends no answer.
    {"ListingFrameCutShort",
     "",
     {},
     {"dirdl/0:cut=120"},
     std::nullopt,
     {"\nDirData  n=600\n", "\ndirent = 0"},
     {},
     false,
     "01000000",
     "REMOVABLE_1:\\DC97"},
    // ---- a frame a second past the time-out: it comes in the wait after
    // the time-out, and the run goes on in step
    {"Step1ReplyLate", "", {}, {"unknown1/0:late"}, "\ndirent = 0", {}, {}, true, "01000000", nullptr, true},
    {"Step3AcknowledgementLate",
     "",
     {},
     {"usedisk/last:late"},
     "\ndirent = 0",
     {},
     {},
     true,
     "01000000",
     nullptr,
     true},
    {"Step2AcknowledgementGluedToTheNextReply",
     "",
     {},
     {"getdisk/last:glue"},
     std::nullopt,
     {"\ndirent = 0"},
     {},
     false,
     "01000000",
     // The disk query goes on after its acknowledgement's time-out; the
     // disk selection's reply pair then begins with it, out of step.
     "the disk selection"},
    {"ListingFrameLate",
     root_with_folders(2),
     {},
     {"dirdl/0:late"},
     "\ndirent = 2" + dir_lines(2),
     {},
     {},
     true,
     "01000000",
     nullptr,
     true},
};

INSTANTIATE_TEST_SUITE_P(Steps, MainSequence, ::testing::ValuesIn(sequence_cases),
                         [](const ::testing::TestParamInfo<SequenceCase>& param) {
                             return std::string(param.param.name);
                         });

// The listing's data frame dumped a second time after the time-out that
// ends the transfer; no length line, since no second frame came.  The
// listing did not come whole, but its data frame holds all that the walk
// reads of it (an entry count of 2: no entry is visited), so it serves and
// is not asked for again.
TEST(MainSequenceListing, AcknowledgementLostEndsTheTransferWithWhatCame) {
    e2e::Run run;
    run.disk_text = "# no sub-folders\n";
    const std::vector<std::string> faults{"dirdl/last:drop"};
    run.camera = {"--fault", faults[0]};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    std::vector<std::string> f = frames_after_negotiation(r.sent);
    // Five reply pairs, one listing frame, the release's pair.
    ASSERT_EQ(f.size(), 13u);
    const std::string listing = f[10];
    EXPECT_NE(r.out.find("\nDirData  n=600\n" + listing + timed_out + listing + "\nGot dir\nSendforgetd"),
              std::string::npos);
    EXPECT_TRUE(length_lines(r.out).empty());
    EXPECT_EQ(r.out.find("\nAttempt 2 of REMOVABLE_1:\\DC97"), std::string::npos);
    EXPECT_NE(r.out.find("\ndirent = 0"), std::string::npos);
}

}  // namespace
