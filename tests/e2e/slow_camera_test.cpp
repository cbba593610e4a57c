// SPDX-License-Identifier: MIT
// A camera that is slow, not dead: an answer that comes after the time-out
// is waited for, used when it completes the answer to the one request
// outstanding, and otherwise taught the program to wait that long for the
// next one, while nothing late is ever taken for the answer to a later
// request and nothing the camera opened is left open.  Each run against the
// simulated camera, whose delay faults make an answer late every time.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::counter_content;

const std::string timed_out = e2e::expect::timeout_line;

const std::string one_folder =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=3000 timestamp=2003-04-05T06:07:08\n"
    "file AUT_0002.JPG size=2000 timestamp=2003-04-05T06:07:09\n";
const std::map<std::string, std::string> one_folder_pictures = {
    {"aut_20030405-060708.jpg", counter_content(3000, 1049522828)},
    {"aut_20030405-060709.jpg", counter_content(2000, 1049522829)},
};

// The word after `key=` in an event line.
std::string field(const std::string& line, const std::string& key) {
    std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

// The handles the camera gave out for open requests and never saw
// released, from its events.
std::set<std::string> left_open(const e2e::Result& r) {
    std::set<std::string> open;
    for (const std::string& line : r.events_starting("request ")) {
        if (line.find(" unanswered") != std::string::npos) continue;
        bool opening = line.rfind("request namefordir", 0) == 0 || line.rfind("request nameforfile", 0) == 0;
        bool releasing = line.rfind("request forgetd", 0) == 0 || line.rfind("request forgetf", 0) == 0;
        if (opening) open.insert(field(line, "handle"));
        if (releasing) open.erase(field(line, "handle"));
    }
    return open;
}

// Every picture whole, the camera content, and nothing left open.
void expect_patient(const e2e::Result& r, const std::map<std::string, std::string>& pictures) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    EXPECT_TRUE(r.events_starting("fault-unused").empty());
    EXPECT_TRUE(r.files == pictures) << r.err;
    std::set<std::string> open = left_open(r);
    EXPECT_TRUE(open.empty()) << "left open: " << *open.begin();
}

struct Slow {
    const char* name;
    std::vector<std::string> faults;
    int bound_seconds;  // generous: a loaded machine is slower
    friend void PrintTo(const Slow& s, std::ostream* os) { *os << s.name; }
};

class SlowCamera : public ::testing::TestWithParam<Slow> {};

TEST_P(SlowCamera, IsWaitedForAndEveryPictureLandsWhole) {
    const Slow& c = GetParam();
    e2e::Run run;
    run.disk_text = one_folder;
    run.faults = c.faults;
    run.timeout_seconds = c.bound_seconds + 60;
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    expect_patient(r, one_folder_pictures);
    EXPECT_LT(r.elapsed_seconds, c.bound_seconds);
    EXPECT_NE(r.out.find(timed_out), std::string::npos) << "the answers were not late";
}

// The answer late by the delay (every occurrence but where #1 names the
// first): 6.5 s lands at the end of the wait after the time-out (on one side
// of it or the other), 20 s past a whole attempt of the unit.
const Slow slow_answers[] = {
    {"FolderOpenReply6500msLate", {"namefordir#*/0:delay=6500"}, 150},
    {"FileOpenReply6500msLate", {"nameforfile#*/0:delay=6500"}, 150},
    // Past the reply's read and its late wait, inside the read meant for the
    // acknowledgement: a whole reply pair, late, whose handle is released.
    {"FileOpenReplyInTheAcknowledgementsRead", {"nameforfile#1/0:delay=8000"}, 150},
    {"ChunkFrame6500msLate", {"chunk#*/2:delay=6500"}, 150},
    {"FolderOpenReply20sLate", {"namefordir#*/0:delay=20000"}, 240},
    {"FileOpenReply20sLate", {"nameforfile#*/0:delay=20000"}, 240},
    {"SizeReply20sLate", {"prepfdl#*/0:delay=20000"}, 240},
    {"ListingFirstFrame20sLate", {"dirdl#*/0:delay=20000"}, 240},
    {"ChunkFrame20sLate", {"chunk#*/2:delay=20000"}, 240},
};

INSTANTIATE_TEST_SUITE_P(Late, SlowCamera, ::testing::ValuesIn(slow_answers),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The first folder's open reply comes 20 s late, once: the second folder
// is opened, listed and released with the handle of its own open, and gets
// its own pictures.
TEST(SlowCameraTwoFolders, NothingOfTheFirstReachesTheSecond) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=3000 timestamp=2003-04-05T06:07:08\n"
        "folder CTG_0002\n"
        "file AUT_0002.JPG size=2000 timestamp=2003-04-05T06:07:09\n";
    run.faults = {"namefordir#2/0:delay=20000"};
    run.timeout_seconds = 300;
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    expect_patient(r, one_folder_pictures);

    // From the second folder's open on, every folder request names the
    // handle that open was given.
    const std::string second = R"(REMOVABLE_1:\DC97\CTG_0002)";
    std::string handle;
    int folder_requests = 0;
    for (const std::string& line : r.events_starting("request ")) {
        if (line.rfind("request namefordir", 0) == 0) {
            if (!handle.empty()) break;
            if (field(line, "path") == second) handle = field(line, "handle");
            continue;
        }
        if (handle.empty()) continue;
        bool of_folder = line.rfind("request prepdirdl", 0) == 0 || line.rfind("request dirdl", 0) == 0 ||
                         line.rfind("request forgetd", 0) == 0;
        if (!of_folder) continue;
        EXPECT_EQ(field(line, "handle"), handle) << line;
        ++folder_requests;
    }
    ASSERT_FALSE(handle.empty()) << "the second folder was never opened";
    EXPECT_EQ(folder_requests, 3) << "prepare, list and release of the second folder";
    // Its handle line in the trace is that of its own open.
    std::string shown;
    for (std::size_t i = 0; i < 4; ++i)
        shown +=
            " " + std::to_string(static_cast<signed char>(std::stoi(handle.substr(2 * i, 2), nullptr, 16)));
    EXPECT_NE(r.out.find("\nSend name for dir " + second + "\nnamefordir n=300\nsectors2 =" + shown),
              std::string::npos);
}

// A listing frame 6 s late comes in the wait after the time-out in which
// nothing arrived: it is the answer to the one request outstanding.  The
// program writes nothing while it is on its way: the listing's own read
// takes it, right after the time-out, and the folder is listed once.
TEST(SlowCameraListing, ALateFrameIsTakenByTheListingWithNoRequestBeforeIt) {
    e2e::Run run;
    run.disk_text = one_folder;
    run.faults = {"dirdl#2/0:late"};
    run.timeout_seconds = 120;
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    expect_patient(r, one_folder_pictures);
    EXPECT_EQ(r.out.find("\nAttempt "), std::string::npos) << "nothing was tried again";
    std::string late = e2e::expect::sent_frame(r, "dirdl#2/0");
    EXPECT_NE(r.out.find(timed_out + late), std::string::npos)
        << "the late frame was not read as the listing's first";
}

}  // namespace
