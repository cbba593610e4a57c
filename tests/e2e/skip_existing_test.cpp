// SPDX-License-Identifier: MIT
// --skip-existing end to end: a picture already in the folder costs its
// first chunk and nothing more; anything else downloads as without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/expected_trace.h"

namespace {

using e2e::expect::count_of;
using e2e::expect::counter_content;
using e2e::expect::expect_clean;
using Files = std::map<std::string, std::string>;

// The sample disk's pictures as a run without the option leaves them.
const Files sample_pictures = {
    {"aut_20030614-102133.jpg", e2e::sample("aut_0001.jpg")},
    {"aut_20030614-102502.jpg", e2e::sample("aut_0002.jpg")},
    {"aut_20030701-184410.jpg", e2e::sample("aut_0005.jpg")},
    {"thm_20030701-184411.jpg", e2e::sample("aut_0005_thumb.jpg")},
};

// Each picture's camera path, its chunk count and its local name.
struct SamplePicture {
    const char* camera_path;
    int chunks;
    const char* local_name;
};
const SamplePicture samples[] = {
    {R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG)", 2, "aut_20030614-102133.jpg"},
    {R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0002.JPG)", 3, "aut_20030614-102502.jpg"},
    {R"(REMOVABLE_1:\DC97\CTG_0002\AUT_0005.JPG)", 2, "aut_20030701-184410.jpg"},
    {R"(REMOVABLE_1:\DC97\CTG_0002\AUT_0005.THM)", 1, "thm_20030701-184411.jpg"},
};

e2e::Result run_samples(const Files& before, std::vector<std::string> args = {"--skip-existing"}) {
    e2e::Run run;
    run.disk_file = e2e::samples_disk();
    run.files_before = before;
    run.args = std::move(args);
    return e2e::execute(run);
}

std::string here_line(const SamplePicture& p) {
    return std::string("\nFile ") + p.camera_path + " is already here as " + p.local_name +
           " - not transferred again";
}

// A second run over an unchanged camera: one chunk request per picture, the
// exchange in step to its end, the folder as it was.
TEST(SkipExisting, SecondRunAsksForOneChunkPerPictureAndChangesNothing) {
    e2e::Result r = run_samples(sample_pictures);
    expect_clean(r);
    EXPECT_EQ(r.files, sample_pictures);
    EXPECT_EQ(r.events_starting("request chunk").size(), 4u);
    // Every picture opened, prepared and released as usual.
    EXPECT_EQ(r.events_starting("request nameforfile").size(), 4u);
    EXPECT_EQ(r.events_starting("request forgetf").size(), 4u);
    for (const SamplePicture& p : samples) EXPECT_EQ(count_of(r.out, here_line(p)), 1) << p.camera_path;
    EXPECT_EQ(count_of(r.out, "\nreadingfiledate n=300\n"), 4);
    EXPECT_NE(r.err.find("0 pictures downloaded (0 B), 4 already here, 0 skipped (size 0), 0 failed"),
              std::string::npos)
        << r.err;
}

// Without the option the same folder gets every picture again, under -2.
TEST(SkipExisting, WithoutTheOptionEveryPictureComesAgain) {
    e2e::Result r = run_samples(sample_pictures, {});
    expect_clean(r);
    EXPECT_EQ(r.files.size(), 8u);
    EXPECT_EQ(r.files["aut_20030614-102502-2.jpg"], e2e::sample("aut_0002.jpg"));
    EXPECT_EQ(r.events_starting("request chunk").size(), 8u);
    EXPECT_EQ(r.out.find("already here"), std::string::npos);
    EXPECT_EQ(r.err.find("already here"), std::string::npos) << r.err;
}

// A picture that is not in the folder yet, among three that are.
TEST(SkipExisting, ANewPictureAmongOldOnesIsDownloaded) {
    Files before = sample_pictures;
    before.erase("aut_20030614-102502.jpg");
    e2e::Result r = run_samples(before);
    expect_clean(r);
    EXPECT_EQ(r.files, sample_pictures);
    EXPECT_EQ(r.events_starting("request chunk").size(), 1u + 3u + 1u + 1u);
    EXPECT_EQ(count_of(r.out, here_line(samples[1])), 0);
    EXPECT_EQ(count_of(r.out, "\nfile =aut_20030614-102502.jpg"), 1);
    EXPECT_NE(r.err.find("1 picture downloaded (25.4 KB), 3 already here"), std::string::npos) << r.err;
}

// ------------------------------------------- the rule, one picture at a time

const std::string folder = R"(REMOVABLE_1:\DC97\CTG_0001)";
constexpr std::uint32_t stamp = 1000000000;  // 2001-09-09 01:46:40 UTC
const std::string name = "aut_20010909-014640";
constexpr size_t picture_size = 20000;  // three chunks
const std::string picture = counter_content(picture_size, stamp);

std::string changed_at(size_t at) {
    std::string other = picture;
    other[at] = static_cast<char>(other[at] ^ 0x55);
    return other;
}

struct RuleCase {
    const char* name;
    Files before;
    bool here;  // taken for the picture: one chunk request, no new file
    const char* found_as;
    const char* downloaded_as;
    // An earlier run's damaged copy of the picture, removed once the
    // picture is saved whole beside it.
    const char* removed = nullptr;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class Rule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rule, SizeAndFirstChunkDecide) {
    const RuleCase& c = GetParam();
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.files_before = c.before;
    run.args = {"--skip-existing"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);

    Files expected = c.before;
    if (!c.here) expected[c.downloaded_as] = picture;
    if (c.removed != nullptr) expected.erase(c.removed);
    EXPECT_EQ(r.files, expected);
    EXPECT_EQ(r.events_starting("request chunk").size(), c.here ? 1u : 3u);
    const std::string here = "\nFile " + folder + "\\AUT_0001.JPG is already here as ";
    if (c.here)
        EXPECT_EQ(count_of(r.out, here + c.found_as + " - not transferred again"), 1) << c.name;
    else
        EXPECT_EQ(count_of(r.out, here), 0);
}

const RuleCase rule_cases[] = {
    {"SameContent", {{name + ".jpg", picture}}, true, "aut_20010909-014640.jpg", nullptr},
    // The same time stamp, other content in the first chunk: the next suffix.
    {"OtherFirstChunk", {{name + ".jpg", changed_at(100)}}, false, nullptr, "aut_20010909-014640-2.jpg"},
    {"OtherLastByteOfTheFirstChunk",
     {{name + ".jpg", changed_at(9307)}},
     false,
     nullptr,
     "aut_20010909-014640-2.jpg"},
    // The one limit: beyond the first chunk nothing is compared.
    {"DifferenceBeyondTheFirstChunkIsNotSeen",
     {{name + ".jpg", changed_at(15000)}},
     true,
     "aut_20010909-014640.jpg",
     nullptr},
    {"OneByteShorter",
     {{name + ".jpg", picture.substr(0, picture_size - 1)}},
     false,
     nullptr,
     "aut_20010909-014640-2.jpg"},
    {"OneByteLonger", {{name + ".jpg", picture + "x"}}, false, nullptr, "aut_20010909-014640-2.jpg"},
    // Found under any of its names, a gap before it too.
    {"UnderTheSuffixThree",
     {{name + ".jpg", changed_at(10)}, {name + "-3.jpg", picture}},
     true,
     "aut_20010909-014640-3.jpg",
     nullptr},
    // Names the naming rule never gives are not the picture's.
    {"NotUnderOtherNames",
     {{name + "-1.jpg", picture},
      {name + "-02.jpg", picture},
      {name + ".JPG", picture},
      {"x" + name + ".jpg", picture}},
     false,
     nullptr,
     "aut_20010909-014640.jpg"},
    // What an earlier run kept as damaged is never taken for the picture,
    // even with the picture's very bytes (and goes once the picture is saved).
    {"NotADamagedCopy",
     {{name + ".damaged.jpg", picture}},
     false,
     nullptr,
     "aut_20010909-014640.jpg",
     "aut_20010909-014640.damaged.jpg"},
};

INSTANTIATE_TEST_SUITE_P(SkipExisting, Rule, ::testing::ValuesIn(rule_cases),
                         [](const ::testing::TestParamInfo<RuleCase>& param) {
                             return std::string(param.param.name);
                         });

// The decision waits for a first chunk that came whole.  Frame 10 of the
// first chunk is damaged and missing, and what came of the chunk matches a
// local copy whose bytes there are zero.  Only the second attempt brings
// the chunk whole, which then tells the local copy from the picture.
TEST(SkipExisting, NeverDecidesOnAFirstChunkThatDidNotComeWhole) {
    constexpr size_t frame_10_at = 256 + 9 * 292;
    std::string zeroed = picture;
    zeroed.replace(frame_10_at, 292, 292, '\0');
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.files_before = {{name + ".jpg", zeroed}};
    run.faults = {"chunk#1/10:crc"};
    run.args = {"--skip-existing"};
    e2e::Result r = e2e::execute(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files, (Files{{name + ".jpg", zeroed}, {name + "-2.jpg", picture}}));
    EXPECT_EQ(r.out.find("already here"), std::string::npos);
    // Three chunks, then the first one again.
    EXPECT_EQ(r.events_starting("request chunk").size(), 4u);
}

// Each picture gets its own decision, also one whose first attempt failed
// before its download: the second picture's open reply is damaged once,
// after the first picture was decided on.
TEST(SkipExisting, DecidesOnAPictureWhoseFirstAttemptFailedAtTheOpen) {
    e2e::Run run;
    run.disk_text =
        "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=999999999\n"
        "file AUT_0002.JPG size=20000 timestamp=1000000000\n";
    run.files_before = {{name + ".jpg", picture}};
    run.faults = {"nameforfile#2/0:crc"};
    run.args = {"--skip-existing"};
    e2e::Result r = e2e::execute(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.files.count(name + "-2.jpg"), 0u) << r.err;
    EXPECT_NE(r.err.find("already here: " + folder + "\\AUT_0002.JPG as " + name + ".jpg"), std::string::npos)
        << r.err;
}

// Only a regular file itself counts: a symbolic link under the picture's
// name, to the very same bytes, is not followed.
TEST(SkipExisting, ASymbolicLinkIsNotTakenForThePicture) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000 timestamp=1000000000\n";
    run.files_before = {{"same-bytes", picture}};
    run.program = "/bin/sh";
    run.args = {"-c", "ln -s same-bytes " + name + ".jpg && exec \"$0\" --skip-existing", e2e::mirvale()};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(r.events_starting("request chunk").size(), 3u);
    EXPECT_EQ(r.files, (Files{{"same-bytes", picture}, {name + "-2.jpg", picture}}));
}

// The thumbnail and the picture of one time stamp have different prefixes:
// one being here says nothing about the other.
TEST(SkipExisting, AThumbnailIsNotTakenForThePicture) {
    e2e::Run run;
    run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=1000000000\n";
    run.files_before = {{"thm_20010909-014640.jpg", counter_content(500, stamp)}};
    run.args = {"--skip-existing"};
    e2e::Result r = e2e::execute(run);
    expect_clean(r);
    EXPECT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files["aut_20010909-014640.jpg"], counter_content(500, stamp));
}

}  // namespace
