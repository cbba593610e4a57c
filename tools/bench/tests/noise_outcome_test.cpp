// SPDX-License-Identifier: MIT
// How the noise benchmark judges what a run left: a table of folders and
// standard errors against two pictures.
#include "tools/bench/noise_outcome.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

const std::string path1 = "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG";
const std::string path2 = "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0002.JPG";

std::string pattern(int seed, std::size_t size) {
    std::string bytes(size, '\0');
    unsigned x = static_cast<unsigned>(seed) * 2654435761u;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

const std::vector<camera_picture> pictures = {{path1, pattern(1, 5000)}, {path2, pattern(2, 7000)}};

std::string damaged(std::string bytes) {
    bytes[1234] = static_cast<char>(bytes[1234] ^ 0x10);
    return bytes;
}

const std::string summary_line = "mirvale: 1 picture downloaded (5.0 KB), 1 failed\n";

struct OutcomeCase {
    const char* name;
    std::vector<saved_file> files;
    std::string standard_error;
    noise_outcome expected;  // the counts only
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class NoiseOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(NoiseOutcome, CountsEachPictureOnce) {
    const OutcomeCase& c = GetParam();
    noise_outcome o = judge_outcome(pictures, c.files, c.standard_error);
    EXPECT_EQ(o.whole, c.expected.whole);
    EXPECT_EQ(o.damaged, c.expected.damaged);
    EXPECT_EQ(o.lost, c.expected.lost);
    EXPECT_EQ(o.silent, c.expected.silent);
    EXPECT_EQ(o.damaged_final, c.expected.damaged_final);
    EXPECT_EQ(o.silent_paths.size(), static_cast<std::size_t>(o.silent));
    EXPECT_EQ(o.damaged_final_names.size(), static_cast<std::size_t>(o.damaged_final));
}

noise_outcome counts(int whole, int damaged_kept, int lost, int silent, int damaged_final) {
    noise_outcome o;
    o.whole = whole;
    o.damaged = damaged_kept;
    o.lost = lost;
    o.silent = silent;
    o.damaged_final = damaged_final;
    return o;
}

const OutcomeCase outcome_cases[] = {
    {"BothWhole",
     {{"aut_1.jpg", pictures[0].bytes}, {"aut_2.jpg", pictures[1].bytes}},
     "mirvale: 2 pictures downloaded\n",
     counts(2, 0, 0, 0, 0)},
    // The second kept as damaged and named: a loss, not a silent one.
    {"DamagedKeptAndNamed",
     {{"aut_1.jpg", pictures[0].bytes}, {"aut_2.damaged.jpg", damaged(pictures[1].bytes)}},
     summary_line + "mirvale: damaged, kept as aut_2.damaged.jpg: " + path2 + "\n",
     counts(1, 1, 0, 0, 0)},
    // A damaged copy is matched to the picture it resembles, whichever name.
    {"DamagedMatchedByItsBytes",
     {{"aut_9.damaged.jpg", damaged(pictures[0].bytes)}},
     summary_line + path1 + "\n" + path2 + "\n",
     counts(0, 1, 1, 0, 0)},
    // Damaged bytes under a final name are no picture: not whole, and counted.
    {"DamagedUnderAFinalName",
     {{"aut_1.jpg", pictures[0].bytes}, {"aut_2.jpg", damaged(pictures[1].bytes)}},
     summary_line + path2 + "\n",
     counts(1, 0, 1, 0, 1)},
    // Lost, and named only before the summary (as it was being fetched).
    {"NamedOnlyBeforeTheSummaryIsSilent",
     {{"aut_1.jpg", pictures[0].bytes}},
     "mirvale: AUT_0002.JPG: attempt 2 " + path2 + "\n" + summary_line,
     counts(1, 0, 1, 1, 0)},
    // No summary at all (the program died): all of standard error counts.
    {"NoSummaryLine", {}, path1 + " failed\n", counts(0, 0, 2, 1, 0)},
    // A truncated copy under a final name is damaged too.
    {"TruncatedUnderAFinalName",
     {{"aut_1.jpg", pictures[0].bytes.substr(0, 4000)}},
     summary_line,
     counts(0, 0, 2, 2, 1)},
    // A folder not listed names every picture in it, and only those: the
    // root's line names both; another folder's, neither.
    {"InAFolderNotListed",
     {},
     "mirvale: 0 pictures downloaded (0 B), 1 failed (1 folder not listed)\n"
     "mirvale: folder not listed, run again with --skip-existing to fetch only what is missing: "
     "REMOVABLE_1:\\DC97\n",
     counts(0, 0, 2, 0, 0)},
    {"InAnotherFolderNotListed",
     {},
     "mirvale: 0 pictures downloaded (0 B), 1 failed (1 folder not listed)\n"
     "mirvale: folder not listed, run again with --skip-existing to fetch only what is missing: "
     "REMOVABLE_1:\\DC97\\CTG_00\n",
     counts(0, 0, 2, 2, 0)},
    // Other files of the folder are not pictures.
    {"OtherFilesIgnored",
     {{"aut_1.jpg", pictures[0].bytes},
      {"aut_2.jpg", pictures[1].bytes},
      {"disk.txt", "x"},
      {"camera-1.bin", pictures[0].bytes}},
     "mirvale: 2 pictures downloaded\n",
     counts(2, 0, 0, 0, 0)},
};

INSTANTIATE_TEST_SUITE_P(Folders, NoiseOutcome, ::testing::ValuesIn(outcome_cases),
                         [](const ::testing::TestParamInfo<OutcomeCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(NoiseEvents, CountsOpensAndNoise) {
    const std::string events =
        "request nameforfile seq=4 path=" + path1 + " handle=02000000\n" +
        "request prepfdl seq=5 handle=02000000 size=5000\n" + "request nameforfile seq=9 path=" + path1 +
        " handle=03000000\n" + "request nameforfile seq=12 path=" + path2 + " handle=04000000\n" +
        "request namefordir seq=13 path=" + path1 + " handle=05000000\n" +
        "noise to-program byte=12 flip bit=3\n" + "noise to-program flips=7 drops=2 dups=1\n" +
        "noise to-camera flips=3 drops=0 dups=4\nend\n";
    EXPECT_EQ(opens_of(events, path1), 2);
    EXPECT_EQ(opens_of(events, path2), 1);
    EXPECT_EQ(opens_of(events, "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_000"), 0);
    noise_counts c = noise_counts_of(events);
    EXPECT_EQ(c.flips, 10);
    EXPECT_EQ(c.drops, 2);
    EXPECT_EQ(c.dups, 5);
}

}  // namespace
}  // namespace bench
