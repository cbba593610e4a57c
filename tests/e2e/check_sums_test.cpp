// SPDX-License-Identifier: MIT
// A camera that reckons its frames' check sums another way than the
// program: the run is the one on a camera that reckons them as the program
// does, the trace (but for the camera's CRC bytes in its frame dumps), the
// line and the pictures byte for byte, with one note on standard error that
// says how the camera reckons them, or that they cannot be verified.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::count_of;
using e2e::expect::expect_clean;
using e2e::expect::same_text;
using e2e::expect::Trace;

const std::string root = R"(REMOVABLE_1:\DC97)";

struct OwnWay {
    const char* name;
    std::vector<std::string> camera;
    const char* note;  // what the one note on standard error says
    friend void PrintTo(const OwnWay& w, std::ostream* os) { *os << w.name; }
};

class CameraCheckSums : public ::testing::TestWithParam<OwnWay> {};

TEST_P(CameraCheckSums, GiveTheRunOfACameraThatReckonsThemAsTheProgram) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.camera = GetParam().camera;
    run.timeout_seconds = 90;
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_TRUE(r.events_starting("fault-unused").empty());

    const std::string one = root + R"(\CTG_0001)";
    const std::string two = root + R"(\CTG_0002)";
    const std::map<std::string, std::string> pictures{
        {"aut_20030614-102133.jpg", e2e::sample("aut_0001.jpg")},
        {"aut_20030614-102502.jpg", e2e::sample("aut_0002.jpg")},
        {"aut_20030701-184410.jpg", e2e::sample("aut_0005.jpg")},
        {"thm_20030701-184411.jpg", e2e::sample("aut_0005_thumb.jpg")},
    };
    auto file = [&](Trace& t, const std::string& path, const char* name) {
        t.filename(path);
        t.file(path, static_cast<int>(pictures.at(name).size()), name);
    };
    Trace t(r.sent);
    t.connect();
    t.main_sequence();
    t.dirent(5);
    t.dir(one, 2);
    t.folder(one, 6);
    file(t, one + R"(\AUT_0001.JPG)", "aut_20030614-102133.jpg");
    file(t, one + R"(\AUT_0002.JPG)", "aut_20030614-102502.jpg");
    t.filename(one + R"(\DSC_0003.JPG)");
    t.dir(two, 3);
    t.folder(two, 4);
    file(t, two + R"(\AUT_0005.JPG)", "aut_20030701-184410.jpg");
    file(t, two + R"(\AUT_0005.THM)", "thm_20030701-184411.jpg");
    t.dir(root + R"(\MISC)", 4);
    t.end();
    same_text(r.out, t.out);
    same_text(r.received, t.line, "line");
    EXPECT_TRUE(t.frames_used_up()) << "the camera sent frames the expected trace does not read";
    EXPECT_TRUE(r.files == pictures) << r.err;
    EXPECT_EQ(count_of(r.err, "check sums"), 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().note), std::string::npos) << r.err;
}

// chunk#1 is the first picture's first chunk (32 frames), dirdl#2 the
// listing of CTG_0001; a marker fault turns both markers of a frame.
const OwnWay own_ways[] = {
    {"AnotherInitialValue", {"--crc", "init=0x1D0F"}, "polynomial 0x1021, reflected, low byte first, 0x5336"},
    {"AnotherPolynomialNotReflected", {"--crc", "ccitt-false"}, "polynomial 0x1021, not reflected"},
    {"HighByteFirst",
     {"--crc", "kermit-high-first"},
     "polynomial 0x1021, reflected, high byte first, 0x0000"},
    {"MarkersOffInFramesToo",
     {"--crc", "x-25", "--fault", "getdisk#1/0:marker", "--fault", "dirdl#2/0:marker", "--fault",
      "chunk#1/5:marker", "--fault", "chunk#1/last:marker"},
     "its frames are checked that way"},
    {"NoneOfTheCommonWays",
     {"--crc", "dnp", "--fault", "dirdl#2/0:marker", "--fault", "chunk#1/5:marker"},
     "cannot be verified"},
};

INSTANTIATE_TEST_SUITE_P(OwnWay, CameraCheckSums, ::testing::ValuesIn(own_ways),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
