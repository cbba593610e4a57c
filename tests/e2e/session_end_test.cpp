// SPDX-License-Identifier: MIT
// A session that ends before its walk is done: a camera that fell silent
// with the line up (switched off, its battery gone), and a device that went
// away (an adapter pulled out).  Either ends as a normal end does, with the
// closing sequence, status 1, one line that says what happened and what
// was not fetched, named once; what came whole stays saved and recorded.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"
#include "tests/e2e/shared_folder.h"

namespace {

using e2e::expect::count_of;

// Five pictures of one chunk in one folder and two in another.
const char* const seven_pictures =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=2000 timestamp=2003-06-14T10:21:01\n"
    "file AUT_0002.JPG size=2000 timestamp=2003-06-14T10:21:02\n"
    "file AUT_0003.JPG size=2000 timestamp=2003-06-14T10:21:03\n"
    "file AUT_0004.JPG size=2000 timestamp=2003-06-14T10:21:04\n"
    "file AUT_0005.JPG size=2000 timestamp=2003-06-14T10:21:05\n"
    "folder CTG_0002\n"
    "file AUT_0006.JPG size=2000 timestamp=2003-06-14T10:21:06\n"
    "file AUT_0007.JPG size=2000 timestamp=2003-06-14T10:21:07\n";

// The index of the first event that begins with `prefix`, or the count.
std::size_t event_index(const e2e::Result& r, const std::string& prefix) {
    auto at = std::find_if(r.events.begin(), r.events.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    return static_cast<std::size_t>(at - r.events.begin());
}

long long record_rows(const std::string& path) {
    sqlite3* db = nullptr;
    long long rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM pictures", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// What both ends share: status 1, the closing sequence the last thing the
// camera received, the end said once in the trace, what was not fetched
// named once from `first_not_fetched` on, no advice per picture, and the
// two pictures before it saved, recorded and reported.
void expect_a_normal_end(const e2e::Result& r, const std::string& trace_line,
                         const std::string& first_not_fetched, long long recorded) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(count_of(r.out, trace_line), 1) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), trace_line.size())), trace_line);
    EXPECT_EQ(count_of(r.err, "not fetched: "), 1) << r.err;
    EXPECT_NE(r.err.find("not fetched: " + first_not_fetched), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("run again"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("time-out"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("listing never arrived"), std::string::npos) << r.err;
    EXPECT_EQ(r.files.count("aut_20030614-102101.jpg"), 1u);
    EXPECT_EQ(r.files.count("aut_20030614-102102.jpg"), 1u);
    EXPECT_EQ(r.files.count("report.jsonl"), 1u);
    EXPECT_EQ(r.files.size(), 3u) << "nothing but the pictures that came whole, and the report";
    const std::string& report = r.files.count("report.jsonl") ? r.files.at("report.jsonl") : "";
    EXPECT_EQ(count_of(report, "\"event\":\"saved\""), 2) << report;
    EXPECT_EQ(recorded, 2);
}

TEST(SessionEnd, ACameraThatFallsSilentEndsTheSessionHoweverManyPicturesAreLeft) {
    e2e::SharedFolder shared;
    e2e::Run run;
    run.disk_text = seven_pictures;
    // Silent from the third picture's open reply on: five pictures and a
    // folder are left.
    run.faults = {"nameforfile#3/0:silent"};
    run.args = {"--report", "report.jsonl", "--record", shared.path + "/record.sqlite3", "4"};
    run.timeout_seconds = 240;
    e2e::Result r = e2e::execute(run);
    expect_a_normal_end(
        r, "\nThe camera stopped answering: the session ends",
        R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0003.JPG, and after it 2 more pictures and 1 folder)",
        record_rows(shared.path + "/record.sqlite3"));
    EXPECT_EQ(count_of(r.err,
                       "the camera stopped answering: check that it is switched on, its battery and "
                       "the cable\n"),
              1)
        << r.err;
    // The camera's log: silent, a few requests it never answered, then the
    // closing sequence, and nothing after it.
    std::size_t silent = event_index(r, "silent");
    std::size_t closing = event_index(r, "closing");
    ASSERT_LT(silent, closing) << r.camera_log;
    EXPECT_EQ(std::count_if(r.events.begin() + static_cast<long>(closing), r.events.end(),
                            [](const std::string& e) { return e.rfind("request ", 0) == 0; }),
              0);
    long long requests = std::count_if(r.events.begin() + static_cast<long>(silent), r.events.end(),
                                       [](const std::string& e) { return e.rfind("request ", 0) == 0; });
    // Ten requests in the silence, the first logged before `silent`: the
    // first waits out its late waits too (13 s), each after it the time-out
    // alone (5 s), and none may end past the limit; with every request
    // waiting 13 s, five.  Never any of the folder left.
    EXPECT_GE(requests, 7);
    EXPECT_LE(requests, 12);
    EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(),
                            [](const std::string& e) { return e.find("CTG_0002") != std::string::npos; }),
              0);
}

TEST(SessionEnd, ADeviceThatWentAwayEndsTheSessionAtOnce) {
    e2e::SharedFolder shared;
    e2e::Run run;
    // The third picture's answer: its first frame is read (the camera
    // pauses, for a hang-up drops unread input), then the device is gone.
    run.faults = {"chunk#3/1:delay=1000", "chunk#3/1:cut=0", "chunk#3/2:vanish"};
    run.disk_text = seven_pictures;
    run.disk_text.replace(run.disk_text.find("AUT_0003.JPG size=2000"), 22, "AUT_0003.JPG size=5000");
    run.args = {"--report", "report.jsonl", "--record", shared.path + "/record.sqlite3", "4"};
    e2e::Result r = e2e::execute(run);
    expect_a_normal_end(
        r, " went away: the session ends",
        R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0003.JPG, and after it 2 more pictures and 1 folder)",
        record_rows(shared.path + "/record.sqlite3"));
    std::size_t line = r.err.find("mirvale: the serial device /dev/");
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" went away\n", line), std::string::npos) << r.err;
    // Nothing is tried again after it, and nothing more crosses the line.
    EXPECT_EQ(r.err.find("again", line), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\nAttempt ", r.out.rfind("\nfile =")), std::string::npos);
    EXPECT_TRUE(r.has_event("vanished"));
}

}  // namespace
