// SPDX-License-Identifier: MIT
// The importer's options end to end: --output-dir, --subfolders, the shot
// time, the download record (--record, --no-record, --new-only), --exec and
// --report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/crash_invariants.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"
#include "tests/e2e/shared_folder.h"

namespace {

using crash::sha256;
using e2e::expect::count_of;
using e2e::expect::counter_content;
using json = nlohmann::json;

constexpr std::uint32_t june_14 = 1055586093;    // 2003-06-14T10:21:33Z
constexpr std::uint32_t january_2 = 1073012645;  // 2004-01-02T03:04:05Z
// Late on 14 June in UTC, already 15 June in the run's time zone.
constexpr std::uint32_t june_14_late = 1055635199;  // 2003-06-14T23:59:59Z
constexpr std::uint32_t march_4 = 1109912767;       // 2005-03-04T05:06:07Z

const char two_dates[] =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n"
    "file AUT_0002.JPG size=20000 timestamp=2004-01-02T03:04:05\n"
    "file AUT_0003.JPG size=700 timestamp=2003-06-14T23:59:59\n";

using e2e::SharedFolder;

// The rows of a record, one map of column -> text each, in insertion order.
std::vector<std::map<std::string, std::string>> record_rows(const std::string& path) {
    std::vector<std::map<std::string, std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM pictures ORDER BY id", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::map<std::string, std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, c));
                row[sqlite3_column_name(statement, c)] =
                    text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, c))) : "";
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::string pragma(const std::string& path, const std::string& name) {
    sqlite3* db = nullptr;
    std::string value;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, ("PRAGMA " + name).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

std::vector<json> report_lines(const std::string& text) {
    std::vector<json> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(json::parse(text.substr(start, end - start)));  // throws on a line that is no JSON
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "a report line without its newline";
    return lines;
}

// --- the folder each picture goes to -------------------------------------

struct Layout {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> paths;  // of AUT_0001 to AUT_0003, in the working folder
    std::string traced;              // AUT_0001's path in the trace: below the output folder
    friend void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }
};

class PictureFolders : public ::testing::TestWithParam<Layout> {};

// Each picture in its folder, made as needed, with its own bytes and its
// time stamp (UTC, not the run's zone) as its modification time.
TEST_P(PictureFolders, HoldEachPictureWithItsShotTime) {
    const Layout& l = GetParam();
    e2e::Run run;
    run.disk_text = two_dates;
    run.args = l.args;
    e2e::Result r = e2e::execute(run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    const std::uint32_t stamps[] = {june_14, january_2, june_14_late};
    const std::size_t sizes[] = {500, 20000, 700};
    ASSERT_EQ(r.files.size(), 3u) << r.err;
    for (int i = 0; i < 3; ++i) {
        const std::string& path = l.paths[i];
        ASSERT_EQ(r.files.count(path), 1u) << path << "\n" << r.err;
        EXPECT_TRUE(r.files.at(path) == counter_content(sizes[i], stamps[i])) << path;
        EXPECT_EQ(r.modified.at(path), stamps[i]) << path;
    }
    EXPECT_NE(r.out.find("\nfile =" + l.traced), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Importer, PictureFolders,
                         ::testing::Values(Layout{"NestedOutputFolderThatDoesNotExistYet",
                                                  {"--output-dir", "pictures/camera/new", "4"},
                                                  {"pictures/camera/new/aut_20030614-102133.jpg",
                                                   "pictures/camera/new/aut_20040102-030405.jpg",
                                                   "pictures/camera/new/aut_20030614-235959.jpg"},
                                                  "aut_20030614-102133.jpg"},
                                           Layout{"FoldersByDate",
                                                  {"--subfolders", "%Y/%m/%d", "4"},
                                                  {"2003/06/14/aut_20030614-102133.jpg",
                                                   "2004/01/02/aut_20040102-030405.jpg",
                                                   "2003/06/14/aut_20030614-235959.jpg"},
                                                  "2003/06/14/aut_20030614-102133.jpg"},
                                           Layout{"EveryConversionUnderAnOutputFolder",
                                                  {"--output-dir=out", "--subfolders=%Y-%j/%H%%", "4"},
                                                  {"out/2003-165/10%/aut_20030614-102133.jpg",
                                                   "out/2004-002/03%/aut_20040102-030405.jpg",
                                                   "out/2003-165/23%/aut_20030614-235959.jpg"},
                                                  "2003-165/10%/aut_20030614-102133.jpg"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --no-shot-time: the time of the download, as before the option existed.
TEST(Importer, NoShotTimeKeepsTheTimeOfTheDownload) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n";
    run.args = {"--no-shot-time", "4"};
    long long before = static_cast<long long>(std::time(nullptr));
    e2e::Result r = e2e::execute(run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.modified.count("aut_20030614-102133.jpg"), 1u);
    EXPECT_GE(r.modified.at("aut_20030614-102133.jpg"), before);
}

// Inside a date folder the naming rule, --skip-existing and the sweep of
// stale temporary files work as in the current folder.
TEST(Importer, DateFolderKeepsTheNamingRuleSkipExistingAndTheSweep) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n"
        "file AUT_0002.JPG size=600 timestamp=2004-01-02T03:04:05\n";
    const std::string taken = "2003/06/14/aut_20030614-102133.jpg";
    const std::string here = "2004/01/02/aut_20040102-030405.jpg";
    const std::string stale = "2004/01/02/.mirvale-2147483646-0.part";
    run.files_before = {{taken, "another picture"}, {here, counter_content(600, january_2)}, {stale, "left"}};
    run.args = {"--subfolders", "%Y/%m/%d", "--skip-existing", "4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files.at(taken), "another picture");
    ASSERT_EQ(r.files.count("2003/06/14/aut_20030614-102133-2.jpg"), 1u) << r.err;
    EXPECT_TRUE(r.files.at("2003/06/14/aut_20030614-102133-2.jpg") == counter_content(500, june_14));
    EXPECT_EQ(r.files.count(stale), 0u);
    EXPECT_EQ(r.files.size(), 3u);
    EXPECT_NE(r.out.find("is already here as " + here + " - not transferred again"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("removed 1 temporary file left by earlier runs"), std::string::npos) << r.err;
}

// --- usage errors ----------------------------------------------------------

struct Refused {
    const char* name;
    std::vector<std::string> args;
    // What the line says is wrong, in the part it names; nullptr: not looked at.
    const char* says = nullptr;
    friend void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }
};

class RefusedArguments : public ::testing::TestWithParam<Refused> {};

// Status 2 and one line naming the argument, before any port is opened:
// nothing reaches the camera, nothing is written.
TEST_P(RefusedArguments, AreUsageErrorsBeforeThePortOpens) {
    e2e::Run run;
    run.disk_text = two_dates;
    run.args = GetParam().args;
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    if (GetParam().says != nullptr) {
        EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    }
    EXPECT_TRUE(r.received.empty());
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(r.files.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Importer, RefusedArguments,
    ::testing::Values(Refused{"EmptyPattern", {"--subfolders=", "4"}},
                      Refused{"OtherConversion",
                              {"--subfolders", "%Y/%M", "4"},
                              "'%M' is no conversion it takes: %Y (year), %m (month), %d (day), %H (hour), "
                              "%j (day of the year) and %% (a %)"},
                      Refused{"SecondsConversion",
                              {"--subfolders", "%s", "4"},
                              "'%s' is no conversion it takes: %Y (year), %m (month), %d (day), %H (hour), "
                              "%j (day of the year) and %% (a %)"},
                      Refused{
                          "PercentAtTheEnd", {"--subfolders", "%Y%", "4"}, "a '%' that ends a folder level"},
                      Refused{"ModifiedConversion",
                              {"--subfolders", "%EY", "4"},
                              "'%E' is no conversion it takes: %Y (year), %m (month), %d (day), %H (hour), "
                              "%j (day of the year) and %% (a %)"},
                      Refused{"EmptyPart", {"--subfolders", "%Y//%m", "4"}, "an empty folder level ('//')"},
                      Refused{"TrailingSlash", {"--subfolders", "%Y/", "4"}, "it ends in '/'"},
                      Refused{"LeadingSlash", {"--subfolders", "/%Y", "4"}, "it begins with '/'"},
                      Refused{"DotPart", {"--subfolders", "%Y/./%m", "4"}, "a folder level '.'"},
                      Refused{"DotDotPart", {"--subfolders", "../%Y", "4"}, "a folder level '..'"},
                      Refused{"NoPattern", {"--subfolders"}}, Refused{"NoOutputFolder", {"--output-dir"}},
                      Refused{"NoCommand", {"--exec=", "4"}},
                      Refused{"NoRecordAndNewOnly", {"--no-record", "--new-only", "4"}},
                      Refused{"NoRecordAndRecord", {"--record", "r.db", "--no-record", "4"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A folder that cannot be made, or a report that cannot be opened, ends the
// run with status 1 before the camera is woken.
TEST(Importer, UnusableOutputFolderOrReportEndsTheRunBeforeThePortOpens) {
    const std::vector<std::vector<std::string>> cases = {{"--output-dir", "plain.txt/pictures", "4"},
                                                         {"--report", "missing/run.json", "4"}};
    for (const std::vector<std::string>& args : cases) {
        e2e::Run run;
        run.disk_text = two_dates;
        run.files_before = {{"plain.txt", "a file, not a folder"}};
        run.args = args;
        e2e::Result r = e2e::execute(run);
        EXPECT_EQ(r.exit_status, 1) << args[0];
        EXPECT_NE(r.err.find(args[1].substr(0, args[1].find('/'))), std::string::npos) << r.err;
        EXPECT_TRUE(r.received.empty()) << args[0];
        EXPECT_EQ(r.files.size(), 1u) << args[0];
    }
}

// --- the download record ---------------------------------------------------

// Without XDG_STATE_HOME the default record is under ~/.local/state.
TEST(Importer, WithoutXdgStateHomeTheRecordIsUnderTheHomeFolder) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n";
    run.environment = {{"XDG_STATE_HOME", ""}};
    run.args = {"4"};
    run.keep_folder = true;
    e2e::Result r = e2e::execute(run);
    const std::string root = std::filesystem::path(r.folder).parent_path().string();
    std::size_t rows = record_rows(root + "/home/.local/state/mirvale/downloads.sqlite3").size();
    std::filesystem::remove_all(root);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(rows, 1u);
}

const char three_pictures[] =
    "folder CTG_0001\n"
    "file AUT_0001.JPG size=20000 timestamp=2003-06-14T10:21:33\n"
    "file AUT_0002.JPG size=20000 timestamp=2004-01-02T03:04:05\n";

// Pictures moved away after a run do not come back with --new-only: each
// costs one chunk; a new picture comes.  The default record is in
// $XDG_STATE_HOME/mirvale.  With --skip-existing too, the record is still
// asked once no local file is the picture.
class NewOnly : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(NewOnly, FetchesNothingTwiceAfterThePicturesWereMovedAway) {
    SharedFolder state;
    e2e::Run first;
    first.disk_text = three_pictures;
    first.environment = {{"XDG_STATE_HOME", state.path}};
    first.args = {"4"};
    e2e::Result one = e2e::execute(first);
    ASSERT_EQ(one.exit_status, 0) << one.err;
    ASSERT_EQ(one.files.size(), 2u);
    const std::string record = state.path + "/mirvale/downloads.sqlite3";
    ASSERT_EQ(record_rows(record).size(), 2u) << one.err;

    e2e::Run second = first;  // an empty folder: the pictures went elsewhere
    second.disk_text =
        std::string(three_pictures) + "file AUT_0003.JPG size=20000 timestamp=2005-03-04T05:06:07\n";
    second.args = GetParam();
    for (const char* arg : {"--report", "run.json", "4"}) second.args.push_back(arg);
    e2e::Result two = e2e::execute(second);
    ASSERT_EQ(two.exit_status, 0) << two.err;
    EXPECT_TRUE(two.violations.empty()) << two.report();
    two.files.erase("run.json");
    ASSERT_EQ(two.files.size(), 1u) << two.err;
    EXPECT_TRUE(two.files.at("aut_20050304-050607.jpg") == counter_content(20000, march_4));
    EXPECT_EQ(two.events_starting("request chunk").size(), 1u + 1u + 3u);
    EXPECT_EQ(count_of(two.out, " was imported before as " + one.folder + "/aut_2003"), 1) << two.out;
    EXPECT_NE(two.err.find("1 picture downloaded ("), std::string::npos) << two.err;
    EXPECT_NE(two.err.find(", 2 imported before, "), std::string::npos) << two.err;
    EXPECT_EQ(record_rows(record).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Importer, NewOnly,
                         ::testing::Values(std::vector<std::string>{"--new-only"},
                                           std::vector<std::string>{"--skip-existing", "--new-only"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& param_info) {
                             return param_info.param.size() == 1 ? "Alone" : "WithSkipExisting";
                         });

// The folders that --subfolders gives the pictures imported before are not
// made again after the pictures were moved away: a folder is made only for
// a picture saved into it.
TEST(Importer, NewOnlyMakesNoFolderForAPictureImportedBefore) {
    SharedFolder state;
    e2e::Run first;
    first.disk_text = three_pictures;
    first.environment = {{"XDG_STATE_HOME", state.path}};
    first.args = {"--subfolders", "%Y/%m/%d", "4"};
    e2e::Result one = e2e::execute(first);
    ASSERT_EQ(one.exit_status, 0) << one.err;
    ASSERT_EQ(one.files.size(), 2u);

    e2e::Run second = first;  // an empty folder: the pictures and their folders went elsewhere
    second.disk_text =
        std::string(three_pictures) + "file AUT_0003.JPG size=20000 timestamp=2005-03-04T05:06:07\n";
    second.args = {"--subfolders", "%Y/%m/%d", "--new-only", "4"};
    // The new picture's first chunk (the third chunk answer) damaged: its
    // bytes wait in memory until its folder is made, and come out whole.
    second.faults = {"chunk#3/5:crc"};
    second.keep_folder = true;
    e2e::Result two = e2e::execute(second);
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(two.folder))
        if (entry.is_directory())
            folders.push_back(std::filesystem::relative(entry.path(), two.folder).string());
    std::sort(folders.begin(), folders.end());
    std::filesystem::remove_all(std::filesystem::path(two.folder).parent_path());

    EXPECT_EQ(two.exit_status, 0) << two.err;
    EXPECT_NE(two.err.find(", 2 imported before, "), std::string::npos) << two.err;
    EXPECT_EQ(two.files.size(), 1u);
    EXPECT_TRUE(two.files["2005/03/04/aut_20050304-050607.jpg"] == counter_content(20000, march_4));
    EXPECT_EQ(two.modified["2005/03/04/aut_20050304-050607.jpg"], march_4);
    EXPECT_NE(two.err.find(" as 2005/03/04/aut_20050304-050607.jpg, 19.5 KB\n"), std::string::npos)
        << two.err;
    EXPECT_EQ(folders, (std::vector<std::string>{"2005", "2005/03", "2005/03/04"}));
}

// --record puts the record where it says (relative to the current folder),
// with what each picture saved whole was: stamp, size, both digests, the
// camera path and where it went.
TEST(Importer, RecordFileHoldsEachPictureSavedWhole) {
    e2e::Run run;
    run.disk_text = std::string(three_pictures) + "file AUT_0009.JPG size=9000 reported=20000\n";
    run.args = {"--record", "downloads.db", "--output-dir", "in", "4"};
    run.keep_folder = true;
    e2e::Result r = e2e::execute(run);
    const std::string root = std::filesystem::path(r.folder).parent_path().string();
    std::vector<std::map<std::string, std::string>> rows = record_rows(r.folder + "/downloads.db");
    std::string version = pragma(r.folder + "/downloads.db", "user_version");
    std::string journal = pragma(r.folder + "/downloads.db", "journal_mode");
    bool default_record = std::filesystem::exists(root + "/state/mirvale/downloads.sqlite3");
    std::filesystem::remove_all(root);

    EXPECT_EQ(r.exit_status, 1) << r.err;  // the picture that is not whole
    EXPECT_FALSE(default_record);
    EXPECT_EQ(r.files.count("downloads.db-wal") + r.files.count("downloads.db-shm"), 0u)
        << "the log is folded in";
    EXPECT_EQ(version, "1");
    EXPECT_EQ(journal, "wal");
    ASSERT_EQ(rows.size(), 2u) << r.err;
    const char* names[] = {"aut_20030614-102133.jpg", "aut_20040102-030405.jpg"};
    const std::uint32_t stamps[] = {june_14, january_2};
    for (int i = 0; i < 2; ++i) {
        std::string content = counter_content(20000, stamps[i]);
        EXPECT_EQ(rows[i]["stamp"], std::to_string(stamps[i]));
        EXPECT_EQ(rows[i]["size"], "20000");
        EXPECT_EQ(rows[i]["sha256"], sha256(content));
        EXPECT_EQ(rows[i]["first_chunk_sha256"], sha256(content.substr(0, 9308)));
        EXPECT_EQ(rows[i]["camera_path"],
                  std::string(R"(REMOVABLE_1:\DC97\CTG_0001\AUT_000)") + char('1' + i) + ".JPG");
        EXPECT_EQ(rows[i]["saved_as"], r.folder + "/in/" + names[i]);
    }
}

// A run of one picture that keeps its record in `record`.
e2e::Run one_picture_recorded_in(const std::string& record) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n";
    run.args = {"--record", record, "4"};
    return run;
}

// A picture recorded twice (saved whole by two runs, each into its own
// folder): --new-only names the copy saved last.
TEST(Importer, NewOnlyNamesTheLatestCopyOfAPictureRecordedTwice) {
    SharedFolder shared;
    const std::string record = shared.path + "/downloads.sqlite3";
    e2e::Run run = one_picture_recorded_in(record);
    e2e::Result first = e2e::execute(run);
    e2e::Result second = e2e::execute(run);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_EQ(second.exit_status, 0) << second.err;
    ASSERT_EQ(record_rows(record).size(), 2u);
    run.args = {"--record", record, "--new-only", "4"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.files.empty());
    EXPECT_NE(r.out.find(" was imported before as " + second.folder +
                         "/aut_20030614-102133.jpg - not transferred again"),
              std::string::npos)
        << r.out;
}

// --new-only says where a picture imported before was saved only while
// its file is there; one deleted since is named as no longer there.
TEST(Importer, NewOnlyTellsAPictureImportedBeforeFromOneDeletedSince) {
    SharedFolder shared;
    const std::string record = shared.path + "/downloads.sqlite3";
    e2e::Run run = one_picture_recorded_in(record);
    run.keep_folder = true;
    e2e::Result first = e2e::execute(run);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const std::string saved = first.folder + "/aut_20030614-102133.jpg";
    const std::string camera_file = R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG)";
    run.keep_folder = false;
    run.args = {"--record", record, "--new-only", "4"};
    for (bool deleted : {false, true}) {
        if (deleted) std::filesystem::remove(saved);
        e2e::Result r = e2e::execute(run);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        std::string said = deleted ? "imported before: " + camera_file + " (no longer at " + saved + ")\n"
                                   : "imported before: " + camera_file + ", saved as " + saved + "\n";
        EXPECT_NE(r.err.find(said), std::string::npos) << deleted << "\n" << r.err;
    }
    std::filesystem::remove_all(std::filesystem::path(first.folder).parent_path());
}

// A picture whose whole bytes are in the folder already, under its name or
// one of its numbered names, is not saved again beside them, and the record
// takes the file it is in: a record that lacks earlier imports (a new one,
// or one whose writes failed) makes no duplicates.
struct FolderBefore {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::string holding;  // the file that holds the picture after the run
    bool already_here;
    friend void PrintTo(const FolderBefore& f, std::ostream* os) { *os << f.name; }
};

class FolderHoldingThePicture : public ::testing::TestWithParam<FolderBefore> {};

TEST_P(FolderHoldingThePicture, GetsNoCopyBesideIt) {
    const FolderBefore& f = GetParam();
    SharedFolder shared;
    const std::string record = shared.path + "/downloads.sqlite3";
    e2e::Run run = one_picture_recorded_in(record);
    run.args.insert(run.args.begin(), f.args.begin(), f.args.end());
    run.files_before = f.files;
    run.keep_folder = true;
    e2e::Result r = e2e::execute(run);
    std::vector<std::map<std::string, std::string>> rows = record_rows(record);
    std::filesystem::remove_all(std::filesystem::path(r.folder).parent_path());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
    std::map<std::string, std::string> expected = f.files;
    expected[f.holding] = counter_content(500, june_14);
    EXPECT_TRUE(r.files == expected) << r.err;
    ASSERT_EQ(rows.size(), 1u) << r.err;
    EXPECT_EQ(rows[0]["saved_as"], r.folder + "/" + f.holding);
    EXPECT_EQ(rows[0]["sha256"], sha256(counter_content(500, june_14)));
    const std::string said = R"(already here: REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG as )" + f.holding;
    EXPECT_EQ(f.already_here, r.err.find(said + "\n") != std::string::npos) << r.err;
    EXPECT_EQ(f.already_here,
              r.out.find(" is already here as " + f.holding + " - not saved again") != std::string::npos);
    EXPECT_EQ(f.already_here, r.err.find(", 1 already here, ") != std::string::npos) << r.err;
    // A new record with --new-only says what it cannot know yet.
    bool new_only = !f.args.empty();
    EXPECT_EQ(new_only,
              r.err.find(" is new: every picture on the camera counts as new") != std::string::npos);
}

const std::string other_bytes(500, 'o');

INSTANTIATE_TEST_SUITE_P(
    Importer, FolderHoldingThePicture,
    ::testing::Values(FolderBefore{"PlainNameNewRecord",
                                   {"--new-only"},
                                   {{"aut_20030614-102133.jpg", counter_content(500, june_14)}},
                                   "aut_20030614-102133.jpg",
                                   true},
                      FolderBefore{"NumberedName",
                                   {"--new-only"},
                                   {{"aut_20030614-102133.jpg", other_bytes},
                                    {"aut_20030614-102133-2.jpg", counter_content(500, june_14)}},
                                   "aut_20030614-102133-2.jpg",
                                   true},
                      // Other bytes under its name: the picture gets the next one, as ever.
                      FolderBefore{"OtherBytes",
                                   {},
                                   {{"aut_20030614-102133.jpg", other_bytes}},
                                   "aut_20030614-102133-2.jpg",
                                   false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A record that cannot be made or written says why: here the file size
// limit, not the error of the rollback after it.
TEST(Importer, RecordThatCannotBeWrittenNamesTheCause) {
    SharedFolder shared;
    e2e::Run run = one_picture_recorded_in(shared.path + "/downloads.sqlite3");
    run.program = "/usr/bin/prlimit";
    run.args.insert(run.args.begin(), {"--fsize=5000", e2e::mirvale()});
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files.count("aut_20030614-102133.jpg"), 1u);
    EXPECT_NE(r.err.find("the file size limit (ulimit -f) is reached); this run goes on without it"),
              std::string::npos)
        << r.err;
}

// A picture whose hook did not run through (here it failed: the backup
// folder was not there yet) is owed it: the next run with the same command
// and record runs it for the file already saved, without fetching the
// picture again, or says that the file is no longer there; then it is owed
// no more.
TEST(Importer, HookThatDidNotRunThroughIsRunByTheNextRun) {
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "kept");
        SharedFolder shared;
        const std::string backup = shared.path + "/backup";
        e2e::Run run = one_picture_recorded_in(shared.path + "/downloads.sqlite3");
        run.args.insert(run.args.begin(), {"--exec", "cp \"$MIRVALE_FILE\" " + backup + "/"});
        run.keep_folder = true;
        e2e::Result first = e2e::execute(run);
        EXPECT_EQ(first.exit_status, 1) << first.err;
        EXPECT_EQ(count_of(first.err, "keeps the command owed: the next run with this --exec runs it again"),
                  1)
            << first.err;
        const std::string saved = first.folder + "/aut_20030614-102133.jpg";
        if (deleted) std::filesystem::remove(saved);
        std::filesystem::create_directory(backup);
        run.keep_folder = false;
        run.args.insert(run.args.begin(), "--new-only");
        e2e::Result second = e2e::execute(run);
        e2e::Result third = e2e::execute(run);
        std::filesystem::remove_all(std::filesystem::path(first.folder).parent_path());
        EXPECT_EQ(second.exit_status, 0) << second.err;
        EXPECT_EQ(second.events_starting("request chunk").size(), 1u);
        EXPECT_TRUE(second.files.empty());
        const std::string said = deleted ? "--exec cannot run for " + saved +
                                               ", which an earlier run saved: the file is no longer there"
                                         : "--exec runs for " + saved +
                                               ", which an earlier run saved: it had not run through for it";
        EXPECT_EQ(count_of(second.err, said), 1) << second.err;
        EXPECT_EQ(std::filesystem::exists(backup + "/aut_20030614-102133.jpg"), !deleted);
        EXPECT_EQ(third.exit_status, 0) << third.err;
        EXPECT_EQ(count_of(third.err, "which an earlier run saved"), 0) << third.err;
    }
}

// Another program's database: a valid SQLite file of one page.
std::string foreign_database() {
    SharedFolder made;
    sqlite3* db = nullptr;
    sqlite3_open((made.path + "/other.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE things (x); INSERT INTO things VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return e2e::read_file(made.path + "/other.db");
}

enum class record_before { not_a_database, foreign_database, folder_missing };

struct UnusableRecord {
    const char* name;
    record_before before;
    bool new_only;
    friend void PrintTo(const UnusableRecord& u, std::ostream* os) { *os << u.name; }
};

// A record that is not one of this program's gets one warning; the run
// goes on without it and leaves the file exactly as it was.  A record in a
// folder that is not there makes the folder.  --new-only cannot keep its
// promise without its record: the run is refused before the camera is
// woken, and nothing is made.
class UnusableRecords : public ::testing::TestWithParam<UnusableRecord> {};

TEST_P(UnusableRecords, AreWarnedAboutOrRefusedWithNewOnly) {
    const UnusableRecord& u = GetParam();
    std::string content;
    if (u.before == record_before::not_a_database)
        content = std::string("this is no database at all\n") + std::string(5000, 'x');
    if (u.before == record_before::foreign_database) {
        content = foreign_database();
        ASSERT_EQ(content.compare(0, 15, "SQLite format 3"), 0);
    }
    bool missing = u.before == record_before::folder_missing;
    const std::string record = missing ? "records/record.db" : "record.db";
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n";
    if (!missing) run.files_before = {{record, content}};
    run.args = {"--record", record, "4"};
    if (u.new_only) run.args.insert(run.args.begin(), "--new-only");
    run.keep_folder = true;
    e2e::Result r = e2e::execute(run);
    bool folder_made = std::filesystem::is_directory(r.folder + "/records");
    std::filesystem::remove_all(std::filesystem::path(r.folder).parent_path());

    if (!missing) {
        EXPECT_TRUE(r.files.at(record) == content);
    }
    if (u.new_only) {
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_TRUE(r.received.empty());
        EXPECT_EQ(count_of(r.err, "download record " + record), 1) << r.err;
        EXPECT_EQ(count_of(r.err, "--new-only cannot tell which pictures came before"), 1) << r.err;
        EXPECT_EQ(r.files.size(), missing ? 0u : 1u);
        EXPECT_FALSE(folder_made);
        return;
    }
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files.count("aut_20030614-102133.jpg"), 1u);
    if (missing) {
        EXPECT_TRUE(folder_made);
        EXPECT_EQ(r.files.count(record), 1u) << r.err;
        EXPECT_EQ(r.err.find("download record"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(count_of(r.err, "download record " + record), 1) << r.err;
        EXPECT_EQ(r.files.size(), 2u) << "no journal or WAL file beside the record";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Importer, UnusableRecords,
    ::testing::Values(
        UnusableRecord{"NotADatabase", record_before::not_a_database, false},
        UnusableRecord{"AnotherProgramsDatabase", record_before::foreign_database, false},
        UnusableRecord{"InAFolderThatIsNotThere", record_before::folder_missing, false},
        UnusableRecord{"NotADatabaseWithNewOnly", record_before::not_a_database, true},
        UnusableRecord{"AnotherProgramsDatabaseWithNewOnly", record_before::foreign_database, true},
        UnusableRecord{"InAFolderThatIsNotThereWithNewOnly", record_before::folder_missing, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Two runs at once, two cameras, one record: every picture of both is in it.
TEST(Importer, TwoRunsAtOnceShareOneRecord) {
    SharedFolder shared;
    const std::string record = shared.path + "/downloads.sqlite3";
    auto run_with = [&record](int first_year) {
        e2e::Run run;
        run.disk_text = "folder CTG_0001\n";
        for (int i = 0; i < 6; ++i)
            run.disk_text += "file AUT_000" + std::to_string(i) +
                             ".JPG size=300 timestamp=" + std::to_string(first_year + i) +
                             "-01-01T00:00:00\n";
        run.args = {"--record", record, "4"};
        return e2e::execute(run);
    };
    auto one = std::async(std::launch::async, run_with, 2001);
    auto two = std::async(std::launch::async, run_with, 2011);
    e2e::Result a = one.get();
    e2e::Result b = two.get();
    EXPECT_EQ(a.exit_status, 0) << a.err;
    EXPECT_EQ(b.exit_status, 0) << b.err;
    EXPECT_EQ(a.err.find("download record"), std::string::npos) << a.err;
    EXPECT_EQ(b.err.find("download record"), std::string::npos) << b.err;
    EXPECT_EQ(record_rows(record).size(), 12u);
    EXPECT_EQ(pragma(record, "integrity_check"), "ok");
}

// While another writer holds the record, the pictures of the session wait
// for its end and are recorded then; the run does not give up on them.
TEST(Importer, BusyRecordTakesThePicturesAfterTheSession) {
    SharedFolder shared;
    const std::string record = shared.path + "/downloads.sqlite3";
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=300 timestamp=2001-01-01T00:00:00\n";
    run.args = {"--record", record, "4"};
    ASSERT_EQ(e2e::execute(run).exit_status, 0);

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(record.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_0002.JPG size=300 timestamp=2002-01-01T00:00:00\n"
        "file AUT_0003.JPG size=300 timestamp=2003-01-01T00:00:00\n";
    auto busy_run = std::async(std::launch::async, [&run] { return e2e::execute(run); });
    // Longer than the session (about 3 s) and its pictures' waits.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    e2e::Result r = busy_run.get();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("download record"), std::string::npos) << r.err;
    EXPECT_GE(r.elapsed_seconds, 8.0);
    EXPECT_EQ(record_rows(record).size(), 3u);
}

// A stop (SIGINT) after a picture was saved: the picture is in the record,
// the report ends with a summary of the stop's status, and its hook runs.
TEST(Importer, StoppedRunRecordsWhatItSavedAndEndsTheReport) {
    SharedFolder shared;
    const std::string record = shared.path + "/downloads.sqlite3";
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=600 timestamp=2003-06-14T10:21:33\n";
    run.camera = {"--fault", "chunk#1/1:delay=3000"};
    run.program = "/bin/sh";
    const std::string stop_once_a_file_is_there =
        "\"$0\" \"$@\" & pid=$!\n"
        "while [ -z \"$(ls -A in 2>/dev/null)\" ] && kill -0 $pid 2>/dev/null; do sleep 0.05; done\n"
        "kill -INT $pid\nwait $pid\n";
    run.args = {"-c",
                stop_once_a_file_is_there,
                e2e::mirvale(),
                "--output-dir",
                "in",
                "--record",
                record,
                "--report",
                "run.json",
                "--exec",
                "touch hook-ran",
                "4"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(r.exit_status, 130) << r.err;
    EXPECT_EQ(r.files.count("in/aut_20030614-102133.jpg"), 1u);
    // The hook runs for what was saved, as after a normal end, and after
    // the line that says the run stopped.
    EXPECT_EQ(r.files.count("hook-ran"), 1u);
    size_t hooks_told = r.err.find("stopped: --exec runs now for the 1 picture saved");
    EXPECT_NE(hooks_told, std::string::npos) << r.err;
    EXPECT_LT(r.err.find("stopped"), hooks_told) << r.err;
    EXPECT_EQ(record_rows(record).size(), 1u);
    std::vector<json> lines = report_lines(r.files["run.json"]);
    ASSERT_EQ(lines.size(), 2u) << r.files["run.json"];
    EXPECT_EQ(lines[0]["event"], "saved");
    EXPECT_EQ(lines[1]["event"], "summary");
    EXPECT_EQ(lines[1]["downloaded"], 1);
    EXPECT_EQ(lines[1]["status"], 130);
}

// A name taken while the picture is on its way (the trace and the files:
// Disk.ANameTakenDuringTheDownloadGetsTheNextFreeSuffix): the record and
// the report name the file the picture went into, not the other.
TEST(Importer, NameTakenDuringTheDownloadIsTheOneRecordedAndReported) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=2003-06-14T10:21:33\n";
    run.faults = {"chunk#2/1:delay=2000"};
    run.program = "/bin/sh";
    const std::string take_the_name_meanwhile =
        "\"$0\" \"$@\" & pid=$!\n"
        "until grep -qx 'fault chunk#2/1 delay=2000' ../camera/events 2>/dev/null || ! kill -0 $pid "
        "2>/dev/null;"
        " do sleep 0.01; done\n"
        "echo another > aut_20030614-102133.jpg; wait $pid\n";
    run.args = {
        "-c", take_the_name_meanwhile, e2e::mirvale(), "--record", "downloads.db", "--report", "run.json",
        "4"};
    run.keep_folder = true;
    e2e::Result r = e2e::execute(run);
    std::vector<std::map<std::string, std::string>> rows = record_rows(r.folder + "/downloads.db");
    std::filesystem::remove_all(std::filesystem::path(r.folder).parent_path());
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string written = "aut_20030614-102133-2.jpg";
    EXPECT_EQ(r.files["aut_20030614-102133.jpg"], "another\n");
    ASSERT_EQ(r.files.count(written), 1u) << r.err;
    EXPECT_TRUE(r.files.at(written) == counter_content(20000, june_14));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["saved_as"], r.folder + "/" + written);
    std::vector<json> lines = report_lines(r.files["run.json"]);
    ASSERT_EQ(lines.size(), 2u) << r.files["run.json"];
    EXPECT_EQ(lines[0]["event"], "saved");
    EXPECT_EQ(lines[0]["path"], r.folder + "/" + written);
    EXPECT_EQ(lines[0]["sha256"], sha256(r.files.at(written)));
}

// A folder that cannot be put on disk (fsync fails with EIO, by strace):
// the picture is saved, but the record does not take it, since a power cut
// could still take its name away.  The folder of its name, or the output
// folder in which its month's folder was just made.
TEST(Importer, PictureWhoseFolderCannotBeSyncedStaysOutOfTheRecord) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "aut_20030614-102133.jpg"}, {{"--subfolders", "%Y"}, "2003/aut_20030614-102133.jpg"}};
    for (const auto& [options, saved] : cases) {
        e2e::Run run;
        run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n";
        run.program = "/bin/sh";
        // The working folder's first fsync fails.
        run.args = {"-c",
                    crash::under_strace(
                        "-o /dev/null -P \"$(pwd -P)\" -e trace=fsync -e inject=fsync:error=EIO:when=1"),
                    e2e::mirvale(), "--record", "downloads.db"};
        run.args.insert(run.args.end(), options.begin(), options.end());
        run.args.emplace_back("4");
        run.keep_folder = true;
        e2e::Result r = e2e::execute(run);
        std::size_t rows = record_rows(r.folder + "/downloads.db").size();
        std::filesystem::remove_all(std::filesystem::path(r.folder).parent_path());
        EXPECT_EQ(r.exit_status, 0) << r.err;
        ASSERT_EQ(r.files.count(saved), 1u) << saved << "\n" << r.err;
        EXPECT_TRUE(r.files.at(saved) == counter_content(500, june_14));
        EXPECT_EQ(rows, 0u) << saved;
        EXPECT_NE(
            r.err.find(saved + " may not be on disk yet (its folder could not be synced): not put in the "
                               "download record"),
            std::string::npos)
            << r.err;
    }
}

// --- hooks -------------------------------------------------------------------

// The command runs after the session, once per picture saved, in order; the
// picture is in its environment and never in the command text, so a camera
// name that is shell syntax runs nothing.  Its standard output goes to
// standard error; standard input is /dev/null.
TEST(Importer, ExecRunsTheCommandForEachPictureWithTheCameraNameOnlyInItsEnvironment) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file \"AUT`touch z`\" size=500 timestamp=2003-06-14T10:21:33\n"
        "file AUT;touch\\x20y size=600 timestamp=2004-01-02T03:04:05\n"
        "file \"AUT_$(touch x).JPG\" size=700 timestamp=2005-03-04T05:06:07\n";
    const std::string hook =
        "printf '%s|%s|%s|%s\\n' \"$MIRVALE_FILE\" \"$MIRVALE_CAMERA_PATH\" \"$MIRVALE_SIZE\" "
        "\"$MIRVALE_TIME\" "
        ">>hooks.txt; wc -c | tr -d ' ' >>stdin.txt; echo hook-said-this";
    run.program = "/bin/sh";
    run.args = {"-c", "exec \"$0\" \"$@\" <\"$0\"", e2e::mirvale(), "--output-dir", "in", "--exec", hook,
                "4"};
    e2e::Result r = e2e::execute(run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string in = r.folder + "/in/";
    const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001\)";
    EXPECT_EQ(r.files["hooks.txt"],
              in + "aut_20030614-102133.jpg|" + folder + "AUT`touch z`|500|2003-06-14T10:21:33Z\n" + in +
                  "aut_20040102-030405.jpg|" + folder + "AUT;touch y|600|2004-01-02T03:04:05Z\n" + in +
                  "aut_20050304-050607.jpg|" + folder + "AUT_$(touch |700|2005-03-04T05:06:07Z\n");
    EXPECT_EQ(r.files["stdin.txt"], "0\n0\n0\n");
    for (const char* touched : {"x", "y", "z", "in/x", "in/y", "in/z"})
        EXPECT_EQ(r.files.count(touched), 0u) << touched;
    EXPECT_EQ(r.out.find("hook-said-this"), std::string::npos);
    EXPECT_EQ(count_of(r.err, "hook-said-this\n"), 3);
    // After the session: the hooks' words follow the summary.
    EXPECT_LT(r.err.find("pictures downloaded"), r.err.find("hook-said-this")) << r.err;
}

// A hook that fails, by its exit status or ended by a signal, is named with
// how it ended; the run's status is 1 and the pictures stay.
TEST(Importer, FailingHookIsNamedAndMakesTheStatusOne) {
    const std::pair<const char*, const char*> hooks[] = {{"exit 3", "exit status 3"},
                                                         {"kill -TERM $$", "ended by signal 15"}};
    for (const auto& [hook, how] : hooks) {
        SCOPED_TRACE(hook);
        e2e::Run run;
        run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n";
        run.args = {"--exec", hook, "--report", "run.json", "4"};
        e2e::Result r = e2e::execute(run);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.err.find("--exec failed for " + r.folder + "/aut_20030614-102133.jpg: " + how),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.files.count("aut_20030614-102133.jpg"), 1u);
        std::vector<json> lines = report_lines(r.files["run.json"]);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["status"], 1);
    }
}

// The screen's summary, the report and the exit status tell one story: a
// folder whose listing never came whole is a failure in each, and a hook
// that failed is an event of the report and said last on the screen.
struct LossCase {
    const char* name;
    std::vector<std::string> faults;
    std::vector<std::string> args;
    std::string screen;  // the screen's words for the loss
    std::string event;   // the report's event for it, counted by its name in the summary
    friend void PrintTo(const LossCase& l, std::ostream* os) { *os << l.name; }
};

class Losses : public ::testing::TestWithParam<LossCase> {};

TEST_P(Losses, AreTheSameOnTheScreenInTheReportAndInTheStatus) {
    const LossCase& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-06-14T10:21:33\n";
    run.faults = c.faults;
    run.args = c.args;
    for (const char* arg : {"--report", "run.json", "4"}) run.args.push_back(arg);
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find(c.screen), std::string::npos) << r.err;
    std::vector<json> lines = report_lines(r.files["run.json"]);
    ASSERT_FALSE(lines.empty());
    int events = 0;
    for (const json& line : lines) events += line["event"] == c.event ? 1 : 0;
    EXPECT_EQ(events, 1) << r.files["run.json"];
    EXPECT_EQ(lines.back()["event"], "summary");
    EXPECT_EQ(lines.back()[c.event], 1) << r.files["run.json"];
    EXPECT_EQ(lines.back()["status"], 1);
}

INSTANTIATE_TEST_SUITE_P(Importer, Losses,
                         ::testing::Values(
                             // The folder's listing (the second of the run) damaged, and no
                             // attempt after the first.
                             LossCase{"FolderNotListed",
                                      {"dirdl#2/0:crc"},
                                      {"--retries", "0"},
                                      "0 skipped (size 0), 1 failed (1 folder not listed)\n",
                                      "failed"},
                             LossCase{"HookFailed",
                                      {},
                                      {"--exec", "exit 3"},
                                      "--exec failed for 1 of 1 picture saved\n",
                                      "exec_failed"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the report --------------------------------------------------------------

// Every kind of event, one JSON line each as it happens, the digests those
// of the files, the camera's bytes above 0x7F as U+0080 to U+00FF, and the
// counts in the summary.
TEST(Importer, ReportHasAParsedLineForEachPictureAndASummary) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\n"
        "file AUT_\\xE9\\xFF\\x80.JPG size=20000 timestamp=2003-06-14T10:21:33\n"
        "file AUT_0002.JPG size=600 timestamp=2004-01-02T03:04:05\n"
        "file AUT_\\xC3\\xA9.JPG size=0\n"
        "file AUT_0004.JPG size=20000 timestamp=2005-03-04T05:06:07\n"
        "file AUT_0005.JPG size=700 timestamp=2003-06-14T23:59:59\n";
    // A frame of AUT_0004's second chunk (the sixth chunk answer of the run)
    // damaged, and AUT_0005's size request unanswered, with no attempt after
    // the first: one damaged, one failed.
    run.faults = {"chunk#6/10:crc", "prepfdl#5/0:drop", "prepfdl#5/last:drop"};
    run.files_before = {{"aut_20040102-030405.jpg", counter_content(600, january_2)}};
    run.args = {"--skip-existing", "--retries", "0", "--report", "run.json", "4"};
    e2e::Result r = e2e::execute(run);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    std::vector<json> lines = report_lines(r.files["run.json"]);
    const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001\)";
    ASSERT_EQ(lines.size(), 6u) << r.files["run.json"];

    EXPECT_EQ(lines[0]["event"], "saved");
    EXPECT_EQ(lines[0]["camera_path"], folder + "AUT_\u00e9\u00ff\u0080.JPG");
    EXPECT_EQ(lines[0]["path"], r.folder + "/aut_20030614-102133.jpg");
    EXPECT_EQ(lines[0]["size"], 20000);
    EXPECT_EQ(lines[0]["time"], "2003-06-14T10:21:33Z");
    EXPECT_EQ(lines[0]["sha256"], sha256(r.files["aut_20030614-102133.jpg"]));
    EXPECT_EQ(lines[0]["sha256"], sha256(counter_content(20000, june_14)));

    EXPECT_EQ(lines[1], json({{"event", "already_here"},
                              {"camera_path", folder + "AUT_0002.JPG"},
                              {"path", r.folder + "/aut_20040102-030405.jpg"}}));
    // The camera's bytes C3 A9 are two characters, as every byte above
    // 0x7F is, though they happen to be UTF-8.
    EXPECT_EQ(lines[2],
              json({{"event", "skipped"}, {"camera_path", folder + "AUT_\u00c3\u00a9.JPG"}, {"size", 0}}));
    EXPECT_EQ(lines[3]["event"], "damaged");
    EXPECT_EQ(lines[3]["path"], r.folder + "/aut_20050304-050607.damaged.jpg");
    EXPECT_EQ(lines[3]["received"], 20000 - 292);
    EXPECT_EQ(lines[3]["size"], 20000);
    EXPECT_EQ(lines[4], json({{"event", "failed"},
                              {"camera_path", folder + "AUT_0005.JPG"},
                              {"reason", "no answer to its size request"}}));
    EXPECT_EQ(lines[5], json({{"event", "summary"},
                              {"downloaded", 1},
                              {"already_here", 1},
                              {"imported_before", 0},
                              {"damaged", 1},
                              {"failed", 1},
                              {"status", 1}}));
}

}  // namespace
