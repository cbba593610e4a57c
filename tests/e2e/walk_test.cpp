// SPDX-License-Identifier: MIT
// The folder and file walk end to end: which root entries and which files
// the real program visits, what it prints for each, what it sends, and the
// files it leaves, against the simulated camera.
#include <gtest/gtest.h>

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
using e2e::expect::same_text;
using e2e::expect::Trace;

// Each test gives the simulated camera a disk, runs the program once, and then writes out the walk
// it expects as calls on a Trace. Those calls build two texts, the expected standard output and
// the expected bytes on the line, while reading the frames the camera really sent. They must
// therefore stand in the order in which the program does its work: started(), dirent() for the
// root, then dir(), folder(), filename() and file() as the walk goes down, and end() last.
// expect_trace() compares the result with the run, and the saved files are checked separately. A
// call left out is itself a claim that the program printed and sent nothing there.
const std::string root = R"(REMOVABLE_1:\DC97)";

// Sets just the disk and a timeout of 90 seconds; the other settings stay at the harness's
// defaults. A test that needs the picture samples fills in its own Run, because its disk comes
// from a file and not from text.
e2e::Result run_disk(const std::string& disk) {
    e2e::Run run;
    run.disk_text = disk;
    run.timeout_seconds = 90;
    return e2e::execute(run);
}

// Standard output and line exactly as built, and no camera frame left over.
void expect_trace(const e2e::Result& r, const Trace& t) {
    // The output is compared first, then the bytes the program sent to the camera, so a request
    // too many or too few fails even when the printed text is right.
    same_text(r.out, t.out);
    same_text(r.received, t.line, "line");
    EXPECT_TRUE(t.frames_used_up()) << "the camera sent frames the expected trace does not read";
}

// Every run here opens with the same connection and main sequence, so the tests start their trace
// after it, at the root's entry count. The trace takes the bytes the camera sent in this run, so
// each run needs a trace of its own.
Trace started(const e2e::Result& r) {
    Trace t(r.sent);
    t.connect();
    t.main_sequence();
    return t;
}

// --- entry counts of the root listing -------------------------------------

struct RootCount {
    int entry_count;
    // GoogleTest finds this by the argument's type and prints the count in failure messages
    // instead of the struct's raw bytes.
    friend void PrintTo(const RootCount& p, std::ostream* os) { *os << p.entry_count; }
};

class RootEntryCount : public ::testing::TestWithParam<RootCount> {};

// Entries are numbered from 0 and the walk starts at entry 2, so a count of 2 leaves nothing to
// visit, and 0 or 1 must not make the loop run either. The trace goes from dirent() straight to
// end(): no dir() line, no listing request, no file.
TEST_P(RootEntryCount, TwoOrFewerEntriesVisitNothing) {
    // The root holds a CTG_ folder, but its count byte says otherwise.
    int n = GetParam().entry_count;
    // The count option replaces the count byte the camera would report; without it this one folder
    // would give 3, the two leading entries plus itself.
    e2e::Result r = run_disk("root count=" + std::to_string(n) +
                             "\nfolder CTG_0001\nfile AUT_0001.JPG size=100 timestamp=1000000000\n");
    expect_clean(r);
    Trace t = started(r);
    t.dirent(n);  // "\ndirent = -2", "-1", "0"
    t.end();
    expect_trace(r, t);
    EXPECT_TRUE(r.files.empty());
}

INSTANTIATE_TEST_SUITE_P(Walk, RootEntryCount, ::testing::Values(RootCount{0}, RootCount{1}, RootCount{2}),
                         [](const auto& param_info) {
                             // Test name suffixes may hold only letters, digits and underscores,
                             // and must be unique within the suite: Count0, Count1, Count2.
                             return "Count" + std::to_string(param_info.param.entry_count);
                         });

// 255 is the largest value one count byte can hold. Entries 2 to 253 are 252 folders, CTG_0254 is
// the 253rd, and the two leading entries bring the count to 255. The wanted folder is put last so
// that a loop stopping early, or an index that goes wrong above 127, shows up as a missing
// picture.
TEST(Walk, EntryCount255VisitsEntriesTwoTo254) {
    // 252 folders without "CTG_" as entries 2 to 253, a CTG_ folder as entry 254.
    std::string disk;
    // The number in each name is the entry's index, which lets the loop over the trace below use
    // one variable for both.
    for (int i = 2; i <= 253; ++i) disk += "folder N" + std::to_string(i) + "\n";
    disk += "folder CTG_0254\nfile AUT_0001.JPG size=100 timestamp=1000000000\n";
    e2e::Result r = run_disk(disk);
    expect_clean(r);

    Trace t = started(r);
    t.dirent(255);
    // A folder without "CTG_" in its name still gets its dir() line; it is just not opened, so no
    // folder() call follows.
    for (int i = 2; i <= 253; ++i) t.dir(root + "\\N" + std::to_string(i), i);
    const std::string folder = root + R"(\CTG_0254)";
    t.dir(folder, 254);
    t.folder(folder, 3);
    t.filename(folder + R"(\AUT_0001.JPG)");
    t.file(folder + R"(\AUT_0001.JPG)", 100, "aut_20010909-014640.jpg");
    t.end();
    expect_trace(r, t);
    // ASSERT and not EXPECT, since at() on the next line would throw if the file were missing.
    ASSERT_EQ(r.files.count("aut_20010909-014640.jpg"), 1u);
    // The contents are compared inside EXPECT_TRUE so that a mismatch does not print binary data,
    // as EXPECT_EQ would.
    EXPECT_TRUE(r.files.at("aut_20010909-014640.jpg") == counter_content(100, 1000000000));
}

// --- what the filters see --------------------------------------------------

TEST(Walk, DeletedEntriesGiveNoLineAndNoRequestInEitherLoop) {
    // The doubled backslash passes the escape on to the disk text, where it stands for the byte
    // 0xE5, the mark FAT puts in place of the first character of a deleted entry's name. The rest
    // of each name would still look like an ordinary entry.
    e2e::Result r = run_disk(
        "folder \\xE5TG_0001\n"
        "file AUT_0001.JPG size=100 timestamp=1000000000\n"
        "folder CTG_0002\n"
        "file \\xE5UT_0002.JPG size=100 timestamp=1000000060\n"
        "file AUT_0003.JPG size=300 timestamp=1234567890\n");
    expect_clean(r);

    Trace t = started(r);
    // Deleted entries still count and keep their places: two folders give 4, CTG_0002 is entry 3
    // and not 2, and its own listing of one deleted and one live file is again 4.
    t.dirent(4);
    const std::string folder = root + R"(\CTG_0002)";
    t.dir(folder, 3);
    t.folder(folder, 4);
    t.filename(folder + R"(\AUT_0003.JPG)");
    t.file(folder + R"(\AUT_0003.JPG)", 300, "aut_20090213-233130.jpg");
    t.end();
    expect_trace(r, t);
    EXPECT_EQ(r.files.size(), 1u);
    ASSERT_EQ(r.files.count("aut_20090213-233130.jpg"), 1u);
    EXPECT_TRUE(r.files.at("aut_20090213-233130.jpg") == counter_content(300, 1234567890));
}

TEST(Walk, NamesLongerThanTwelveCharactersAreCutBeforeTheFilters) {
    e2e::Result r = run_disk(
        "folder ABCDEFGHIJKLCTG_\n"  // "CTG_" beyond the 12th character
        "file AUT_0001.JPG size=100 timestamp=1000000000\n"
        "folder CTG_0001_LONGNAME\n"                                // cut to CTG_0001_LON
        "file PICTUREFILE_AUT.JPG size=100 timestamp=1000000060\n"  // "AUT" beyond the 12th
        "file AUT_0002_LONGER.JPG size=400 timestamp=1111111111\n");
    expect_clean(r);

    Trace t = started(r);
    t.dirent(4);
    // The cut name has lost its "CTG_", so the folder is printed but not opened, and the picture
    // inside it is never asked for.
    t.dir(R"(REMOVABLE_1:\DC97\ABCDEFGHIJKL)", 2);
    const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001_LON)";
    t.dir(folder, 3);
    t.folder(folder, 4);
    // Cut to PICTUREFILE_, the name no longer holds "AUT": its line is printed, but no file()
    // follows.
    t.filename(R"(REMOVABLE_1:\DC97\CTG_0001_LON\PICTUREFILE_)");
    const std::string file = R"(REMOVABLE_1:\DC97\CTG_0001_LON\AUT_0002_LON)";
    t.filename(file);
    // The cut also takes the ".JPG" off the camera's name; the local name is still built from the
    // timestamp and ends in .jpg.
    t.file(file, 400, "aut_20050318-015831.jpg");
    t.end();
    expect_trace(r, t);
    EXPECT_EQ(r.files.size(), 1u);
    ASSERT_EQ(r.files.count("aut_20050318-015831.jpg"), 1u);
    EXPECT_TRUE(r.files.at("aut_20050318-015831.jpg") == counter_content(400, 1111111111));
}

TEST(Walk, InAFolderNamedWithAutEveryEntryPassesTheFileFilter) {
    e2e::Result r = run_disk(
        "folder CTG_AUT1\n"
        "file IMG_0001.JPG size=100 timestamp=1000000000\n"
        "file \\xE5MG_0002.JPG size=100 timestamp=1000000060\n"
        "file NOTES.TXT size=60 timestamp=1500000000\n"
        "folder CTG_0002\n"
        "file IMG_0003.JPG size=100 timestamp=1600000000\n");
    expect_clean(r);

    Trace t = started(r);
    t.dirent(4);
    const std::string aut_folder = root + R"(\CTG_AUT1)";
    t.dir(aut_folder, 2);
    t.folder(aut_folder, 5);
    t.filename(aut_folder + R"(\IMG_0001.JPG)");
    t.file(aut_folder + R"(\IMG_0001.JPG)", 100, "aut_20010909-014640.jpg");
    t.filename(aut_folder + R"(\NOTES.TXT)");
    t.file(aut_folder + R"(\NOTES.TXT)", 60, "aut_20170714-024000.jpg");
    const std::string other = root + R"(\CTG_0002)";
    t.dir(other, 3);
    t.folder(other, 3);
    t.filename(other + R"(\IMG_0003.JPG)");
    t.end();
    expect_trace(r, t);
    const std::map<std::string, std::string> expected{
        {"aut_20010909-014640.jpg", counter_content(100, 1000000000)},
        {"aut_20170714-024000.jpg", counter_content(60, 1500000000)},
    };
    EXPECT_TRUE(r.files == expected);
}

TEST(Walk, AnEmptySubFolderListsTwoEntriesAndTheWalkGoesOn) {
    e2e::Result r = run_disk(
        "folder CTG_0001\n"
        "folder CTG_0002\n"
        "file AUT_0001.JPG size=100 timestamp=1000000000\n");
    expect_clean(r);

    Trace t = started(r);
    t.dirent(4);
    const std::string empty = root + R"(\CTG_0001)";
    t.dir(empty, 2);
    // A count of 2 is the two leading entries alone, so the folder is listed and nothing in it is
    // visited.
    t.folder(empty, 2);
    const std::string full = root + R"(\CTG_0002)";
    t.dir(full, 3);
    t.folder(full, 3);
    t.filename(full + R"(\AUT_0001.JPG)");
    t.file(full + R"(\AUT_0001.JPG)", 100, "aut_20010909-014640.jpg");
    t.end();
    expect_trace(r, t);
    EXPECT_EQ(r.files.size(), 1u);
}

// --- a shorter listing after a longer one ----------------------------------

struct ShorterListing {
    const char* name;
    const char* count_option;  // for the second folder
    int entry_count;           // what its count byte says
    friend void PrintTo(const ShorterListing& p, std::ostream* os) { *os << p.name; }
};

class ShorterSubFolderListing : public ::testing::TestWithParam<ShorterListing> {};

// The first listing fills entries 2 to 5, the second just entry 2. If the old tail were read under
// the count of 8, entries 3 to 5 would show up as AUT_0002.JPG to AUT_0004.JPG under CTG_0002, and
// the trace would differ.
TEST_P(ShorterSubFolderListing, OnlyItsOwnEntriesAreVisited) {
    // The first folder's listing is longer; its tail stays in the buffer
    // behind the second one.  With a count byte of 8 the second listing
    // claims entries that never arrived: they lie in the old tail and are
    // not visited either.
    e2e::Result r = run_disk(std::string("folder CTG_0001\n"
                                         "file AUT_0001.JPG size=100 reported=0\n"
                                         "file AUT_0002.JPG size=100 reported=0\n"
                                         "file AUT_0003.JPG size=100 reported=0\n"
                                         "file AUT_0004.JPG size=100 reported=0\n"
                                         "folder CTG_0002") +
                             GetParam().count_option + "\nfile AUT_0005.JPG size=100 timestamp=1600000000\n");
    expect_clean(r);

    Trace t = started(r);
    t.dirent(4);
    const std::string first = root + R"(\CTG_0001)";
    t.dir(first, 2);
    t.folder(first, 6);
    for (const char* name :
         {R"(\AUT_0001.JPG)", R"(\AUT_0002.JPG)", R"(\AUT_0003.JPG)", R"(\AUT_0004.JPG)"}) {
        t.filename(first + name);
        // Size 0 keeps the first folder free of downloads, so the one saved file must come from
        // the second.
        t.file(first + name, 0, "");
    }
    const std::string second = root + R"(\CTG_0002)";
    t.dir(second, 3);
    t.folder(second, GetParam().entry_count);
    t.filename(second + R"(\AUT_0005.JPG)");
    t.file(second + R"(\AUT_0005.JPG)", 100, "aut_20200913-122640.jpg");
    t.end();
    expect_trace(r, t);
    EXPECT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files.count("aut_20200913-122640.jpg"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Walk, ShorterSubFolderListing,
                         ::testing::Values(ShorterListing{"OwnCount", "", 3},
                                           ShorterListing{"CountBeyondItsData", " count=8", 8}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- file sizes without a download -----------------------------------------

class FileSizeWithoutDownload : public ::testing::TestWithParam<int> {};

// The size the camera reports decides, not the 500 bytes the file has. Zero and negative sizes
// both skip the download, which also shows that the size is read as a signed number. The second
// picture proves that the file was closed properly and the walk goes on.
TEST_P(FileSizeWithoutDownload, ReleaseFollowsPrepareDirectly) {
    int reported = GetParam();
    e2e::Result r =
        run_disk("folder CTG_0001\nfile AUT_0001.JPG size=500 reported=" + std::to_string(reported) +
                 "\nfile AUT_0002.JPG size=100 timestamp=1000000000\n");
    expect_clean(r);

    Trace t = started(r);
    t.dirent(3);
    const std::string folder = root + R"(\CTG_0001)";
    t.dir(folder, 2);
    t.folder(folder, 4);
    t.filename(folder + R"(\AUT_0001.JPG)");
    t.file(folder + R"(\AUT_0001.JPG)", reported, "");  // no chunk request, no download trace
    t.filename(folder + R"(\AUT_0002.JPG)");
    t.file(folder + R"(\AUT_0002.JPG)", 100, "aut_20010909-014640.jpg");
    t.end();
    expect_trace(r, t);
    EXPECT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files.count("aut_20010909-014640.jpg"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Walk, FileSizeWithoutDownload, ::testing::Values(0, -1, -123456),
                         [](const auto& param_info) {
                             // A minus sign is not allowed in a test name, so -1 becomes Minus1.
                             return param_info.param == 0 ? std::string("Zero")
                                                          : "Minus" + std::to_string(-param_info.param);
                         });

// --- file paths past the open-file request's usual template ----------------

class LongFilePath : public ::testing::TestWithParam<const char*> {};

// With the backslash, names of 11 and 12 characters make paths of 42 and 43 characters, so the
// body length must be 63 and 64. The whole walk is compared first, then the request's layout on
// its own.
TEST_P(LongFilePath, IsSentInFullWithTheSameLayout) {
    // A 12-character folder name makes a 30-character folder path.
    const std::string name = GetParam();
    const std::string folder = R"(REMOVABLE_1:\DC97\CTG_00001234)";
    const std::string file = folder + "\\" + name;
    ASSERT_EQ(folder.size(), 30u);
    e2e::Result r = run_disk("folder CTG_00001234\nfile " + name + " size=300 timestamp=1234567890\n");
    expect_clean(r);

    Trace t = started(r);
    t.dirent(3);
    t.dir(folder, 2);
    t.folder(folder, 3);
    t.filename(file);
    t.file(file, 300, "aut_20090213-233130.jpg");
    t.end();
    expect_trace(r, t);
    // The open-file request itself: body length L + 21, the whole path and its NUL.
    std::string request = e2e::bytes::nameforfile(12, file);
    EXPECT_EQ(static_cast<unsigned char>(request[3]), file.size() + 21);
    // The NUL is added as a one-character string, because appending the literal "\0" would add
    // nothing.
    EXPECT_EQ(request.substr(25, file.size() + 1), file + std::string(1, '\0'));
    // The checks above look at the request the test built; this one ties it to the bytes the
    // program really sent.
    EXPECT_NE(r.received.find(request), std::string::npos);
    ASSERT_EQ(r.files.count("aut_20090213-233130.jpg"), 1u);
    EXPECT_TRUE(r.files.at("aut_20090213-233130.jpg") == counter_content(300, 1234567890));
}

INSTANTIATE_TEST_SUITE_P(Walk, LongFilePath, ::testing::Values("AUT_001.JPG", "AUT_0001.JPG"),
                         [](const auto& param_info) {
                             // The 30 is the folder path's length, which the assertion in the test
                             // keeps true; the names come out as Path42 and Path43.
                             return "Path" + std::to_string(30 + 1 + std::string(param_info.param).size());
                         });

// --- whole runs ------------------------------------------------------------

TEST(Walk, SmallWalkTraceIsExactToTheByte) {
    e2e::Result r = run_disk(
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=700 timestamp=1700000000\n"  // three frames: two dots
        "file DSC_0002.JPG size=100 timestamp=1000000000\n"
        "folder MISC\n"
        "file AUT_0003.JPG size=100 timestamp=1000000060\n");
    expect_clean(r);

    Trace t = started(r);
    t.dirent(4);
    const std::string folder = root + R"(\CTG_0001)";
    t.dir(folder, 2);
    t.folder(folder, 4);
    t.filename(folder + R"(\AUT_0001.JPG)");
    t.file(folder + R"(\AUT_0001.JPG)", 700, "aut_20231114-221320.jpg");
    t.filename(folder + R"(\DSC_0002.JPG)");
    t.dir(root + R"(\MISC)", 3);
    t.end();
    expect_trace(r, t);
    // Three data frames of 256, 292 and 152 bytes: two dots, then the release's first dump.
    EXPECT_NE(t.out.find(std::string("\nfile =aut_20231114-221320.jpg..") + '\xC0'), std::string::npos);
    const std::map<std::string, std::string> expected{
        {"aut_20231114-221320.jpg", counter_content(700, 1700000000)}};
    EXPECT_TRUE(r.files == expected);
}

TEST(Walk, SamplePicturesCompleteRunIsExactToTheByte) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.timeout_seconds = 90;
    e2e::Result r = e2e::execute(run);
    expect_clean(r);

    const std::string one = root + R"(\CTG_0001)";
    const std::string two = root + R"(\CTG_0002)";
    const std::map<std::string, std::string> expected_files{
        {"aut_20030614-102133.jpg", e2e::sample("aut_0001.jpg")},
        {"aut_20030614-102502.jpg", e2e::sample("aut_0002.jpg")},
        {"aut_20030701-184410.jpg", e2e::sample("aut_0005.jpg")},
        {"thm_20030701-184411.jpg", e2e::sample("aut_0005_thumb.jpg")},
    };
    // Sizes are taken from the sample files themselves, so the expected trace follows the samples
    // if they are replaced. A name missing from the map throws here instead of giving size 0.
    auto size_of = [&](const char* name) { return static_cast<int>(expected_files.at(name).size()); };

    Trace t = started(r);
    t.dirent(5);
    t.dir(one, 2);
    // The count of 6 stands for four entries, yet three filename lines follow: the remaining entry
    // must give neither a line nor a request.
    t.folder(one, 6);
    t.filename(one + R"(\AUT_0001.JPG)");
    t.file(one + R"(\AUT_0001.JPG)", size_of("aut_20030614-102133.jpg"), "aut_20030614-102133.jpg");
    t.filename(one + R"(\AUT_0002.JPG)");
    t.file(one + R"(\AUT_0002.JPG)", size_of("aut_20030614-102502.jpg"), "aut_20030614-102502.jpg");
    t.filename(one + R"(\DSC_0003.JPG)");
    t.dir(two, 3);
    t.folder(two, 4);
    t.filename(two + R"(\AUT_0005.JPG)");
    t.file(two + R"(\AUT_0005.JPG)", size_of("aut_20030701-184410.jpg"), "aut_20030701-184410.jpg");
    t.filename(two + R"(\AUT_0005.THM)");
    // The .THM file passes the same filter through its "AUT" and is fetched like a picture, but
    // its local name begins with thm_.
    t.file(two + R"(\AUT_0005.THM)", size_of("thm_20030701-184411.jpg"), "thm_20030701-184411.jpg");
    t.dir(root + R"(\MISC)", 4);
    t.end();
    expect_trace(r, t);
    // Equal counts together with every expected name being present mean that no other file was
    // left; the loop then names the file that differs.
    EXPECT_EQ(r.files.size(), expected_files.size());
    for (const auto& [name, content] : expected_files) {
        ASSERT_EQ(r.files.count(name), 1u) << name;
        EXPECT_TRUE(r.files.at(name) == content) << name;
    }
}

}  // namespace
