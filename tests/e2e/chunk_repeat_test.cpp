// SPDX-License-Identifier: MIT
// A chunk request whose answer never begins is written again, and its answer
// read in place of the lost one, instead of beginning the picture again.  The
// program cannot tell a request that never reached the camera from one whose
// every answer byte was lost: then the camera is a chunk ahead, and the
// answers after the repeat belong one chunk further on.  Whatever the camera
// did, no picture is ever saved with a byte at a wrong place.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"
#include "tests/e2e/one_picture.h"
#include "tests/e2e/shared_folder.h"

namespace {

using e2e::expect::count_of;
using e2e::expect::counter_content;

// Each chunk of the picture begins with a different byte of the counter
// pattern (a chunk is 92 more than a multiple of 256): a chunk placed one
// chunk off shows.
using e2e::one_picture::fetch;
using e2e::one_picture::picture;
using e2e::one_picture::stamp;
using e2e::one_picture::stamp_name;

const std::string asking_again = "\nNo answer to the chunk request: asking again";
const std::string not_confirmed =
    "\nThe chunk answers after the repeated request were not shown to be in step: not used";

// The camera's events for the chunk requests it received, answered or not.
int chunk_requests_received(const e2e::Result& r) {
    return static_cast<int>(r.events_starting("request chunk ").size());
}

// Every frame of the `occurrence`-th chunk answer never sent: `frames` data
// frames and the closing one.  The camera served the request; the program
// sees nothing of it.
std::vector<std::string> answer_lost(int occurrence, int frames) {
    std::vector<std::string> faults;
    std::string where = "chunk#" + std::to_string(occurrence) + "/";
    for (int frame = 0; frame < frames; ++frame) faults.push_back(where + std::to_string(frame) + ":drop");
    faults.push_back(where + "last:drop");
    return faults;
}

// Data frames of a chunk answer of `length` bytes: 256 in the first, 292 in
// each after it.
int data_frames(std::uint32_t length) {
    return length <= 256 ? 1 : 1 + static_cast<int>((length - 256 + 291) / 292);
}

// The picture is saved only with the camera's bytes: whole and exact under
// its name, or, when not whole, as a damaged copy only.
void expect_never_wrong(const e2e::Result& r, std::uint32_t size) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.events_starting("fault-unused").empty()) << r.report();
    for (const auto& [name, content] : r.files) {
        if (name.find(".damaged.jpg") != std::string::npos) continue;
        EXPECT_EQ(name, stamp_name);
        EXPECT_TRUE(content == counter_content(size, stamp))
            << name << " holds other bytes than the camera's";
    }
}

// --- a request that never reached the camera -------------------------------

struct Lost {
    const char* name;
    std::uint32_t size;
    std::vector<std::string> faults;  // chunk requests the camera takes as damaged
    int repeats;                      // the requests written again
    friend void PrintTo(const Lost& l, std::ostream* os) { *os << l.name; }
};

class LostChunkRequest : public ::testing::TestWithParam<Lost> {};

// The repeat's answer is the chunk asked for: the picture is whole after one
// attempt, with the same request written again and nothing begun anew.
TEST_P(LostChunkRequest, IsAskedAgainAndThePictureIsWholeAfterOneAttempt) {
    const Lost& c = GetParam();
    e2e::Result r = fetch(c.size, c.faults);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_never_wrong(r, c.size);
    const std::map<std::string, std::string> expected{{stamp_name, counter_content(c.size, stamp)}};
    EXPECT_TRUE(r.files == expected) << r.out;
    EXPECT_EQ(count_of(r.out, asking_again), c.repeats) << r.out;
    EXPECT_EQ(count_of(r.out, not_confirmed), 0) << r.out;
    EXPECT_EQ(r.out.find("\nAttempt 2 of "), std::string::npos) << r.out;
    int chunks = static_cast<int>((c.size + 9307) / 9308);
    EXPECT_EQ(chunk_requests_received(r), chunks + c.repeats) << r.report();
    EXPECT_EQ(count_of(r.err, "mirvale: asking the camera again for part "), c.repeats) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    ChunkRepeat, LostChunkRequest,
    ::testing::Values(
        Lost{"InTheMiddle", 40000, {"chunk#3/request:unheard"}, 1},
        Lost{"TheLastChunk", 40000, {"chunk#5/request:unheard"}, 1},
        // The repeat is lost too: the 4th request is the 3rd chunk's again.
        Lost{"TwiceForOneChunk", 40000, {"chunk#3/request:unheard", "chunk#4/request:unheard"}, 2},
        Lost{"InTwoChunks", 40000, {"chunk#2/request:unheard", "chunk#5/request:unheard"}, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A damaged frame in the answers after the repeat: their frames still fill
// the chunks asked for, so the repeat is confirmed, and only the damaged
// frame is fetched again.
TEST(ChunkRepeat, ADamagedFrameAfterTheRepeatStillConfirmsIt) {
    // The 3rd request unheard: the 3rd answer is the repeat's.
    e2e::Result r = fetch(40000, {"chunk#3/request:unheard", "chunk#3/7:crc", "chunk#4/last:crc"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_never_wrong(r, 40000);
    const std::map<std::string, std::string> expected{{stamp_name, counter_content(40000, stamp)}};
    EXPECT_TRUE(r.files == expected) << r.out;
    EXPECT_EQ(count_of(r.out, asking_again), 1) << r.out;
    EXPECT_EQ(count_of(r.out, not_confirmed), 0) << r.out;
    EXPECT_NE(r.out.find("\nAttempt 2 of " + picture + ", 1 frames to go"), std::string::npos) << r.out;
}

// After four repeats of one chunk the attempt ends as before, and the next
// attempt brings the picture.
TEST(ChunkRepeat, AFifthLossOfOneChunkEndsTheAttempt) {
    std::vector<std::string> faults;
    for (int request = 3; request <= 7; ++request)
        faults.push_back("chunk#" + std::to_string(request) + "/request:unheard");
    e2e::Result r = fetch(40000, faults);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_never_wrong(r, 40000);
    EXPECT_EQ(r.files.count(stamp_name), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, asking_again), 4) << r.out;
    EXPECT_NE(r.out.find("\nAttempt 2 of " + picture), std::string::npos) << r.out;
}

// The first chunk names the picture: in the picture's first attempt its lost
// request begins the attempt again, as before.
TEST(ChunkRepeat, TheFirstChunkIsNotAskedAgain) {
    e2e::Result r = fetch(20000, {"chunk#1/request:unheard"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_never_wrong(r, 20000);
    EXPECT_EQ(r.files.count(stamp_name), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, asking_again), 0) << r.out;
    EXPECT_NE(r.out.find("\nAttempt 2 of " + picture), std::string::npos) << r.out;
}

// Once an earlier attempt has named the picture, and --skip-existing has
// decided on it (which takes the first chunk whole), the first chunk's lost
// request is asked again like any other.
struct LostFirst {
    const char* name;
    std::vector<std::string> faults;
    std::vector<std::string> args;
    int repeats;
    bool third_attempt;
    friend void PrintTo(const LostFirst& l, std::ostream* os) { *os << l.name; }
};

class LostFirstChunkRequest : public ::testing::TestWithParam<LostFirst> {};

TEST_P(LostFirstChunkRequest, IsAskedAgainOnceAnEarlierAttemptDecidedOnThePicture) {
    const LostFirst& c = GetParam();
    e2e::Result r = fetch(20000, c.faults, c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_never_wrong(r, 20000);
    const std::map<std::string, std::string> expected{{stamp_name, counter_content(20000, stamp)}};
    EXPECT_TRUE(r.files == expected) << r.out;
    EXPECT_EQ(count_of(r.out, asking_again), c.repeats) << r.out;
    EXPECT_NE(r.out.find("\nAttempt 2 of " + picture), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nAttempt 3 of " + picture) != std::string::npos, c.third_attempt) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    ChunkRepeat, LostFirstChunkRequest,
    ::testing::Values(
        // The first attempt ends at the second chunk's missing end; the
        // second attempt's first request (the 3rd) is lost.
        LostFirst{"NamedInTheFirstAttempt", {"chunk#2/last:drop", "chunk#3/request:unheard"}, {}, 1, false},
        // A damaged frame leaves the first chunk not whole: named, but not
        // yet decided on by --skip-existing, so not asked again then.
        LostFirst{"NamedNotDecided", {"chunk#1/5:crc", "chunk#4/request:unheard"}, {}, 1, false},
        LostFirst{"NotDecidedForSkipExisting",
                  {"chunk#1/5:crc", "chunk#4/request:unheard"},
                  {"--skip-existing"},
                  0,
                  true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- a request the camera served, whose answer was lost whole ---------------

struct Served {
    const char* name;
    std::uint32_t size;
    int chunk;  // 1-based: the chunk request whose answer is lost
    // Faults before it, and the chunk requests they leave for the first
    // attempt (the chunk request numbered `chunk` asks for chunk
    // (chunk - 1) % chunks + 1 of the picture).
    std::vector<std::string> before = {};
    int chunks = 1000;
    friend void PrintTo(const Served& s, std::ostream* os) { *os << s.name; }
};

class ServedChunkRequest : public ::testing::TestWithParam<Served> {};

// The repeat's answer is the next chunk.  The camera gives itself away before
// the attempt ends (it runs out of chunks first): what came after the repeat
// is not used, and a later attempt brings the picture whole and exact.
TEST_P(ServedChunkRequest, NeverPutsTheNextChunkInItsPlace) {
    const Served& c = GetParam();
    std::vector<std::string> faults = c.before;
    int chunk = (c.chunk - 1) % c.chunks + 1;  // of the picture, for the request numbered c.chunk
    std::uint32_t length = chunk * 9308u <= c.size ? 9308u : c.size - (chunk - 1) * 9308u;
    for (const std::string& f : answer_lost(c.chunk, data_frames(length))) faults.push_back(f);
    e2e::Result r = fetch(c.size, faults);
    expect_never_wrong(r, c.size);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files.count(stamp_name), 1u) << r.out;
    EXPECT_GE(count_of(r.out, asking_again), 1) << r.out;
    EXPECT_EQ(count_of(r.out, not_confirmed), 1) << r.out;
    EXPECT_NE(r.out.find("\nAttempt 2 of " + picture), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    ChunkRepeat, ServedChunkRequest,
    ::testing::Values(Served{"InTheMiddle", 40000, 3}, Served{"TheNextToLast", 40000, 4},
                      Served{"TheLast", 40000, 5},
                      // Every chunk full: the last request is the one
                      // that gets nothing.
                      Served{"AllChunksFull", 4 * 9308, 2},
                      // The first chunk, in the second attempt: the
                      // first attempt ends at the second chunk's end.
                      Served{"TheFirstOfALaterAttempt", 20000, 3, {"chunk#2/last:drop"}, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The download record knows a picture by its first chunk's bytes as they
// came: an answer that was another chunk's, found out and not used, leaves
// them as they are, and the next run knows the picture.
TEST(ChunkRepeat, TheRecordKnowsThePictureAfterAServedFirstChunkRequest) {
    e2e::SharedFolder state;
    e2e::Run first;
    first.disk_text = e2e::one_picture::disk(20000);
    first.environment = {{"XDG_STATE_HOME", state.path}};
    first.faults = {"chunk#2/last:drop"};
    for (const std::string& f : answer_lost(3, data_frames(9308))) first.faults.push_back(f);
    // The third attempt's first chunk (the 6th request) brings a frame of
    // it damaged: nothing of that frame is taken again.
    first.faults.push_back("chunk#6/3:crc");
    first.timeout_seconds = 240;
    e2e::Result one = e2e::execute(first);
    expect_never_wrong(one, 20000);
    ASSERT_EQ(one.files.count(stamp_name), 1u) << one.out;
    ASSERT_EQ(count_of(one.out, not_confirmed), 1) << one.out;

    e2e::Run second = first;
    second.faults = {};
    second.args = {"--new-only"};
    e2e::Result two = e2e::execute(second);
    EXPECT_EQ(two.exit_status, 0) << two.err;
    EXPECT_NE(two.out.find(" was imported before as "), std::string::npos) << two.out;
    EXPECT_TRUE(two.files.empty()) << two.out;
}

// --- a camera that answers both ---------------------------------------------

struct Slow {
    const char* name;
    std::vector<std::string> faults;
    // Chunk requests before the picture's first release: -1 not looked at.
    int first_attempt_requests;
    friend void PrintTo(const Slow& s, std::ostream* os) { *os << s.name; }
};

class SlowChunkAnswer : public ::testing::TestWithParam<Slow> {};

// The chunk requests the camera received before its first release request.
int requests_before_release(const e2e::Result& r) {
    int found = 0;
    for (const std::string& line : r.events) {
        if (line.rfind("request forgetf", 0) == 0) break;
        if (line.rfind("request chunk ", 0) == 0) ++found;
    }
    return found;
}

// Seven chunks: a chunk two on from the slow one is full, so that a camera a
// chunk ahead would have full chunks to give in the wrong places.
constexpr std::uint32_t slow_size = 60000;

// The camera answers the request after the repeat went out, then the repeat
// with the next chunk: the second answer shows it a chunk ahead, the attempt
// ends there, and what came after the repeat is not used.
TEST_P(SlowChunkAnswer, NeverTakesTheSecondAnswerForALaterChunk) {
    const Slow& c = GetParam();
    e2e::Result r = fetch(slow_size, c.faults);
    expect_never_wrong(r, slow_size);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files.count(stamp_name), 1u) << r.out;
    if (c.first_attempt_requests >= 0) {
        EXPECT_EQ(requests_before_release(r), c.first_attempt_requests) << r.report();
        EXPECT_EQ(count_of(r.out, not_confirmed), 1) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(ChunkRepeat, SlowChunkAnswer,
                         ::testing::Values(
                             // The first frame comes just after the repeat: taken for its answer.
                             Slow{"PromptAfterTheRepeat", {"chunk#3/0:delay=6900"}, 4},
                             // Later: the answer is no prompt one to the repeat.
                             Slow{"LateAfterTheRepeat", {"chunk#3/0:delay=8500"}, 4},
                             // Within the late wait: the read's own answer, and no repeat.
                             Slow{"WithinTheLateWait", {"chunk#3/0:late"}, -1},
                             Slow{"TheLastChunk", {"chunk#7/0:delay=6900"}, 8}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A camera already seen answering late may still answer a request whose
// answer has not begun: asking again would bring two answers to one
// request.  The folder's listing comes a second past its time-out, then the
// third chunk's request goes unheard: the attempt ends, and the next one
// brings the picture.
TEST(ChunkRepeat, NotForACameraSeenLate) {
    e2e::Result r = fetch(40000, {"dirdl#2/0:late", "chunk#3/request:unheard"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_never_wrong(r, 40000);
    EXPECT_EQ(r.files.count(stamp_name), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, asking_again), 0) << r.out;
    EXPECT_EQ(requests_before_release(r), 3) << r.report();
}

}  // namespace
