// SPDX-License-Identifier: MIT
// Picture names: the lowest free suffix, and a file placed only where no
// entry exists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/picture/output_file.h"
#include "driver/picture/temporary_name.h"

namespace {

// Each test runs inside its own new, empty directory, because the picture names used here are
// relative to the current one. A test takes up names with files or links, drives the create,
// write, commit or discard calls, and then reads the folder back to see which name was used and
// what was left behind.
class InTemporaryFolder : public ::testing::Test {
protected:
    std::string folder;
    std::string previous;
    void SetUp() override {
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd);
        // mkdtemp overwrites the six X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/mirvale-naming-XXXXXX";
        folder = mkdtemp(pattern);
        ASSERT_EQ(0, chdir(folder.c_str()));
    }
    void TearDown() override {
        // Leave the folder before deleting it: the next SetUp calls getcwd, which fails in a
        // removed directory.
        ASSERT_EQ(0, chdir(previous.c_str()));
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    static void touch(const std::string& name, const std::string& content = "old") {
        std::ofstream(name) << content;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The name is copied into the returned string before the local buffer goes away.
    static std::string planned(const char* base) {
        char path[name_limit];
        plan_picture_path(base, path);
        return path;
    }
};

TEST_F(InTemporaryFolder, LowestFreeSuffixFromTwo) {
    struct {
        const char* taken;
        const char* expected;
    } cases[] = {
        {"", "aut_x.jpg"},
        {"aut_x.jpg", "aut_x-2.jpg"},
        {"aut_x.jpg aut_x-2.jpg", "aut_x-3.jpg"},
        {"aut_x.jpg aut_x-3.jpg", "aut_x-2.jpg"},
        {"aut_x-2.jpg", "aut_x.jpg"},
    };
    // The cases share one folder, so each first clears the names of the one before. With aut_x.jpg
    // and aut_x-3.jpg taken, the gap at 2 is filled rather than 4 being used.
    for (const auto& c : cases) {
        ASSERT_EQ(0, std::system("rm -f aut_x*"));
        std::istringstream names(c.taken);
        for (std::string name; names >> name;) touch(name);
        EXPECT_EQ(c.expected, planned("aut_x")) << "taken: " << c.taken;
    }
}

TEST_F(InTemporaryFolder, ADanglingLinkCountsAsTaken) {
    // The target does not exist, so a check that follows links would find nothing, yet the link
    // itself occupies the name.
    ASSERT_EQ(0, symlink("/nonexistent/target", "thm_y.jpg"));
    EXPECT_EQ("thm_y-2.jpg", planned("thm_y"));
}

TEST_F(InTemporaryFolder, CompleteFileGetsItsNameAndNoTemporaryIsLeft) {
    ASSERT_TRUE(output_create());
    const unsigned char data[] = "picture bytes";
    ASSERT_TRUE(output_write(data, 13));
    char path[name_limit] = "aut_z.jpg";
    ASSERT_TRUE(output_commit("aut_z", path));
    EXPECT_STREQ("aut_z.jpg", path);
    EXPECT_EQ("picture bytes", read("aut_z.jpg"));
    // The -A option also lists names beginning with a dot, as the temporary's does, so a leftover
    // would show up here.
    EXPECT_EQ("aut_z.jpg\n", [] {
        std::string listing;
        FILE* ls = popen("ls -A", "r");
        char line[256];
        while (fgets(line, sizeof line, ls)) listing += line;
        pclose(ls);
        return listing;
    }());
}

TEST_F(InTemporaryFolder, ANameTakenMeanwhileIsNotReplaced) {
    ASSERT_TRUE(output_create());
    const unsigned char data[] = "new";
    ASSERT_TRUE(output_write(data, 3));
    // Both names are taken after the data is written but before the commit, so the name passed in
    // path is already stale. The file blocks aut_w.jpg and the dangling link blocks suffix 2,
    // which leaves 3, and path is rewritten to say so.
    touch("aut_w.jpg", "someone else's");
    ASSERT_EQ(0, symlink("/nonexistent", "aut_w-2.jpg"));
    char path[name_limit] = "aut_w.jpg";
    ASSERT_TRUE(output_commit("aut_w", path));
    EXPECT_STREQ("aut_w-3.jpg", path);
    EXPECT_EQ("someone else's", read("aut_w.jpg"));
    EXPECT_EQ("new", read("aut_w-3.jpg"));
}

TEST_F(InTemporaryFolder, DiscardLeavesNothing) {
    ASSERT_TRUE(output_create());
    const unsigned char data[] = "partial";
    ASSERT_TRUE(output_write(data, 7));
    output_discard();
    FILE* ls = popen("ls -A | wc -l", "r");
    int entries = -1;
    ASSERT_EQ(1, fscanf(ls, "%d", &entries));
    pclose(ls);
    EXPECT_EQ(0, entries);
}

TEST_F(InTemporaryFolder, TheTemporaryNameTellsItsWriter) {
    ASSERT_TRUE(output_create());
    FILE* ls = popen("ls -A", "r");
    char made[256] = "";
    ASSERT_NE(nullptr, fgets(made, sizeof made, ls));
    pclose(ls);
    // fgets keeps the newline, and the name must end exactly at its suffix to match.
    made[std::strcspn(made, "\n")] = '\0';
    output_discard();
    long pid = 0;
    ASSERT_TRUE(temporary_file_writer(made, &pid)) << made;
    EXPECT_EQ(static_cast<long>(getpid()), pid);
}

TEST(TemporaryName, OnlyTheProgramsOwnPatternExactly) {
    // Both numbers are plain decimal without sign, space or leading zero. The first runs from 1 to
    // 2147483647; the second may be 0 and goes up to 4294967295, so one more than either limit is
    // refused.
    struct {
        const char* name;
        long pid;  // 0: not a temporary file name
    } cases[] = {
        {".mirvale-1234-0.part", 1234},
        {".mirvale-7-4294967295.part", 7},
        {".mirvale-2147483647-12.part", 2147483647},
        {".mirvale-1234-0.part.bak", 0},
        {".mirvale-1234-0.partial", 0},
        {".mirvale-1234-0.par", 0},
        {"mirvale-1234-0.part", 0},
        {"x.mirvale-1234-0.part", 0},
        {".mirvale-01234-0.part", 0},
        {".mirvale-1234-00.part", 0},
        {".mirvale-0-0.part", 0},
        {".mirvale--1-0.part", 0},
        {".mirvale-+12-0.part", 0},
        {".mirvale- 12-0.part", 0},
        {".mirvale-12-.part", 0},
        {".mirvale--0.part", 0},
        {".mirvale-12.part", 0},
        {".mirvale-2147483648-0.part", 0},
        {".mirvale-99999999999-0.part", 0},
        {".mirvale-12-4294967296.part", 0},
        {".mirvale-12-0x1.part", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        // No case expects -1, so a match that leaves pid unset fails the comparison below.
        long pid = -1;
        bool matched = temporary_file_writer(c.name, &pid);
        EXPECT_EQ(c.pid != 0, matched) << c.name;
        if (matched) {
            EXPECT_EQ(c.pid, pid) << c.name;
        }
    }
}

TEST_F(InTemporaryFolder, AnUnwritableFolderCannotBeCreatedIn) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // Mode 0500 keeps reading and entering but removes writing, which creating an entry needs.
    ASSERT_EQ(0, chmod(".", 0500));
    EXPECT_FALSE(output_create());
    chmod(".", 0700);
}

}  // namespace
