// SPDX-License-Identifier: MIT
// Fields that the protocol does not examine, end to end: whatever the
// camera puts there, the run is exactly the clean one, the trace, the line
// and the files byte for byte.  The first frame of a listing or a chunk
// answer is data whatever its type (type 3 ends such an answer only from
// its second frame on); the greeting is its two frames' worth of bytes,
// whatever their markers, CRC and content; the top bit of a body length is
// no part of it; a data frame after the first is data whatever its type but
// 3.  The camera does not count such a change as a fault, so its judge
// holds the program to every acknowledgement.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::counter_content;
using e2e::expect::same_text;
using e2e::expect::Trace;

const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001)";
const std::string small_file = folder + R"(\AUT_0001.JPG)";
const std::string large_file = folder + R"(\AUT_0002.JPG)";
const std::string small_name = "aut_20010909-014640.jpg";
const std::string large_name = "aut_20010909-014740.jpg";

// Listings of three data frames (40-byte bodies); a picture of 256 bytes,
// whose only data frame is the chunk's first; one of three chunks.
const std::string disk =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=256 timestamp=1000000000\n"
    "file AUT_0002.JPG size=20000 timestamp=1000000060\n";

struct Unexamined {
    const char* name;
    std::vector<std::string> faults;
    friend void PrintTo(const Unexamined& u, std::ostream* os) { *os << u.name; }
};

class UnexaminedField : public ::testing::TestWithParam<Unexamined> {};

TEST_P(UnexaminedField, LeavesTheRunAsTheCleanOne) {
    e2e::Run run;
    run.disk_text = disk;
    run.camera = {"--listing-body", "40"};
    for (const std::string& fault : GetParam().faults)
        run.camera.insert(run.camera.end(), {"--fault", fault});
    run.timeout_seconds = 60;
    e2e::Result r = e2e::execute(run);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.events_starting("fault-unused").empty());
    Trace t(r.sent);
    t.connect();
    t.main_sequence();
    t.dirent(3);
    t.dir(folder, 2);
    t.folder(folder, 4);
    t.filename(small_file);
    t.file(small_file, 256, small_name);
    t.filename(large_file);
    t.file(large_file, 20000, large_name);
    t.end();
    same_text(r.out, t.out);
    same_text(r.received, t.line, "line");
    EXPECT_TRUE(t.frames_used_up()) << "the camera sent frames the expected trace does not read";
    const std::map<std::string, std::string> pictures = {
        {small_name, counter_content(256, 1000000000)},
        {large_name, counter_content(20000, 1000000060)},
    };
    EXPECT_TRUE(r.files == pictures) << r.err;
}

// dirdl#1 is the root's listing, dirdl#2 the folder's; chunk#1 is the small
// picture's only chunk, chunk#2 to #4 the large one's.
const Unexamined unexamined_fields[] = {
    {"ListingFirstFramesOfType3", {"dirdl#1/0:type=3", "dirdl#2/0:type=3"}},
    {"ListingFirstFramesOfOtherTypes", {"dirdl#1/0:type=0", "dirdl#2/0:type=0xFF"}},
    {"OnlyChunkDataFrameOfType3", {"chunk#1/0:type=3"}},
    {"ChunkFirstFramesOfType3", {"chunk#2/0:type=3", "chunk#4/0:type=3"}},
    {"GreetingWithBadCrcs", {"greeting1:crc", "greeting2:crc"}},
    {"GreetingWithBadMarkers", {"greeting1:marker", "greeting2:marker"}},
    {"GreetingOfOtherTypesAndLengths", {"greeting1:type=0x10", "greeting2:body=400", "greeting2:type=0"}},
    {"BodyLengthsWithTheTopBit",
     {"greeting1:top-bit", "namefordir#*/0:top-bit", "prepfdl#*/0:top-bit", "dirdl#*/0:top-bit",
      "dirdl#*/1:top-bit", "chunk#*/0:top-bit", "chunk#2/5:top-bit", "chunk#*/last:top-bit"}},
    {"DataFramesOfOtherTypes",
     {"dirdl#1/1:type=0x10", "dirdl#2/2:type=0", "chunk#2/1:type=0", "chunk#2/31:type=0xFF",
      "chunk#4/4:type=0x42"}},
};

INSTANTIATE_TEST_SUITE_P(Clean, UnexaminedField, ::testing::ValuesIn(unexamined_fields),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
