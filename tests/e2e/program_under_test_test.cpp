// SPDX-License-Identifier: MIT
// The program the end-to-end runs start: the build's own mirvale, or the one
// that MIRVALE_E2E_MIRVALE names (an ARM build under qemu-user,
// tests/cross/run.sh).  A run that quietly fell back to the build's own
// program would pass the ARM suite without running ARM code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/e2e/e2e_harness.h"

namespace {

constexpr char variable[] = "MIRVALE_E2E_MIRVALE";

// Sets the variable for one test and puts back what the suite was started
// with, so that the other tests of a cross run still run the ARM program.
class ProgramUnderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv(variable)) saved_ = value;
        char* here = getcwd(nullptr, 0);
        ASSERT_NE(here, nullptr);
        cwd_ = here;
        std::free(here);
        char pattern[] = "/tmp/mirvale-program-under-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char* absolute = realpath(pattern, nullptr);
        ASSERT_NE(absolute, nullptr);
        folder_ = absolute;
        std::free(absolute);
        stand_in_ = folder_ + "/stand-in";
        std::ofstream(stand_in_) << "#!/bin/sh\necho \"stand-in $*\"\n";
        ASSERT_EQ(chmod(stand_in_.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (saved_)
            setenv(variable, saved_->c_str(), 1);
        else
            unsetenv(variable);
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
        unlink(stand_in_.c_str());
        rmdir(folder_.c_str());
    }

    std::optional<std::string> saved_;
    std::string cwd_, folder_, stand_in_;
};

TEST_F(ProgramUnderTest, TheNamedProgramRunsInPlaceOfTheBuildsOwn) {
    setenv(variable, stand_in_.c_str(), 1);
    EXPECT_EQ(e2e::mirvale(), stand_in_);
    e2e::Run run;
    run.args = {"--version"};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "stand-in --version\n");
}

// ctest starts each test in its own folder, and each run has its own too.
TEST_F(ProgramUnderTest, ARelativeNameIsMadeAbsolute) {
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    setenv(variable, "stand-in", 1);
    EXPECT_EQ(e2e::mirvale(), stand_in_);
}

// A mistyped name must not fall back to the build's own program.
TEST_F(ProgramUnderTest, AMissingProgramFailsTheRun) {
    setenv(variable, (folder_ + "/no-such-program").c_str(), 1);
    EXPECT_THROW(e2e::mirvale(), std::runtime_error);
    EXPECT_THROW(e2e::execute(e2e::Run{}), std::runtime_error);
}

TEST_F(ProgramUnderTest, UnsetMeansTheBuildsOwnMirvale) {
    unsetenv(variable);
    e2e::Run run;
    run.args = {"--version"};
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out.rfind(std::string("mirvale ") + E2E_VERSION, 0), 0u) << r.out;
}

}  // namespace
