// SPDX-License-Identifier: MIT
// The advice on standard error is one that works for the case it follows:
// a port that cannot be opened, a picture folder that cannot be made, a
// line on which no speed answered, a run again after pictures were lost.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace {

struct AdviceCase {
    const char* name;
    const char* wrapper;  // shell script that starts mirvale ("$@"), or nullptr
    const char* disk;
    std::vector<std::string> faults;
    std::map<std::string, std::string> files_before;
    std::vector<std::string> args;
    int exit_status;
    std::vector<std::string> says;
    std::vector<std::string> never_says;
    bool needs_root;  // to give the port away and run as nobody
    friend void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }
};

const char one_picture[] = "folder CTG_0001\nfile AUT_0001.JPG size=500 timestamp=2003-04-05T06:07:08\n";

// The port (the camera's pseudo-terminal) with the owner and mode of the
// case, then mirvale as nobody, in a folder it may write to.
std::string as_nobody(const std::string& owner, const std::string& mode) {
    return "chmod 777 . && chown " + owner + " \"$MIRVALE_SERIAL1\" && chmod " + mode +
           " \"$MIRVALE_SERIAL1\" && exec setpriv --reuid=65534 --regid=65534 --clear-groups -- \"$@\"\n";
}
const std::string root_only = as_nobody("root:root", "0600");
const std::string terminal_group = as_nobody("root:tty", "0620");
// The terminals' group may use the port: joining it would still give every
// terminal of the system.
const std::string terminal_group_may_use = as_nobody("root:tty", "0660");
const std::string serial_group = as_nobody("root:dialout", "0660");

const std::vector<std::string> port_one = {"--no-record", "4"};

const AdviceCase advice_cases[] = {
    // Never root's or the terminals' group: who owns it, and the udev rule.
    {"PortOfRootAlone",
     root_only.c_str(),
     one_picture,
     {},
     {},
     port_one,
     255,
     {"): Permission denied - it belongs to user root, group root, mode 0600; a udev rule can give it to "
      "the group dialout: see PERMISSIONS in 'man mirvale'"},
     {"join the group", "usermod"},
     true},
    {"PortOfTheTerminalsGroup",
     terminal_group.c_str(),
     one_picture,
     {},
     {},
     port_one,
     255,
     {"it belongs to user root, group tty, mode 0620"},
     {"join the group", "usermod"},
     true},
    {"PortTheTerminalsGroupMayUse",
     terminal_group_may_use.c_str(),
     one_picture,
     {},
     {},
     port_one,
     255,
     {"it belongs to user root, group tty, mode 0660; a udev rule can give it to the group dialout"},
     {"join the group", "usermod"},
     true},
    {"PortOfTheSerialGroup",
     serial_group.c_str(),
     one_picture,
     {},
     {},
     port_one,
     255,
     {"): Permission denied - join the group 'dialout' (sudo usermod -aG dialout $USER) and log in again"},
     {"udev"},
     true},
    // A file where the year's folder belongs: named, and no re-run advised
    // before it is moved.
    {"FileInTheWayOfAFolder",
     nullptr,
     one_picture,
     {},
     {{"2003", "a file of the user's own\n"}},
     {"--no-record", "--subfolders", "%Y/%m", "4"},
     1,
     {"cannot create (the folder 2003/04: 2003 is a file, not a folder) - move what is in the way, then "
      "run again with --skip-existing",
      "not downloaded, move what is in the way, then run again"},
     {"cannot create (Not a directory) - run again", "not downloaded, run again"},
     false},
    // A run again fetches only what is missing with the run's own options:
    // --skip-existing in a --new-only run would bring back every picture
    // moved out of the folder since.
    {"DamagedPictureInANewOnlyRun",
     nullptr,
     one_picture,
     {"chunk#*/1:crc"},
     {},
     {"--new-only", "--retries", "1", "4"},
     1,
     {"kept as aut_20030405-060708.damaged.jpg - run again with --new-only to fetch only what is missing",
      "damaged, kept as aut_20030405-060708.damaged.jpg, run again with --new-only to fetch only what is "
      "missing: "},
     {"--skip-existing"},
     false},
    {"DamagedPictureInARunWithBoth",
     nullptr,
     one_picture,
     {"chunk#*/1:crc"},
     {},
     {"--new-only", "--skip-existing", "--retries", "1", "4"},
     1,
     {"damaged, kept as aut_20030405-060708.damaged.jpg, run again with --new-only --skip-existing to "
      "fetch only what is missing: "},
     {},
     false},
    {"DamagedPictureInASkipExistingRun",
     nullptr,
     one_picture,
     {"chunk#*/1:crc"},
     {},
     {"--no-record", "--skip-existing", "--retries", "1", "4"},
     1,
     {"damaged, kept as aut_20030405-060708.damaged.jpg, run again with --skip-existing to fetch only what "
      "is missing: "},
     {"--new-only"},
     false},
    {"FileInTheWayOfAFolderInANewOnlyRun",
     nullptr,
     one_picture,
     {},
     {{"2003", "a file of the user's own\n"}},
     {"--new-only", "--subfolders", "%Y/%m", "4"},
     1,
     {"- move what is in the way, then run again with --new-only to fetch only what is missing",
      "not downloaded, move what is in the way, then run again with --new-only to fetch only what is "
      "missing: "},
     {"--skip-existing"},
     false},
    {"FileInTheWayOfTheOutputFolder",
     nullptr,
     one_picture,
     {},
     {{"plain.txt", "a file of the user's own\n"}},
     {"--no-record", "--output-dir", "plain.txt/pictures", "4"},
     1,
     {"cannot create a file in plain.txt/pictures: Not a directory - plain.txt is a file, not a folder; move "
      "it out of the way, or name another folder"},
     {"a folder you can write to"},
     false},
    // A folder named with --output-dir that takes no file: the advice
    // names the option and the folder, not the current folder.
    {"ReadOnlyOutputFolder",
     "mkdir ro && chmod 555 ro && chmod 777 . && if [ \"$(id -u)\" = 0 ]; then exec setpriv "
     "--reuid=65534 --regid=65534 --clear-groups -- \"$@\"; fi; exec \"$@\"\n",
     one_picture,
     {},
     {},
     {"--no-record", "--output-dir", "ro", "4"},
     1,
     {"cannot create a file in ro: Permission denied - no picture could be saved there; give --output-dir a "
      "folder you can write to in place of ro"},
     {"run mirvale in a folder"},
     false},
    // Every ping answered, but damaged: the line garbles bytes; its flow
    // control works.
    {"DamagedAnswersAtEverySpeed",
     nullptr,
     one_picture,
     {"ping1#*:crc"},
     {},
     {"--no-record", "0"},
     0,
     {"the camera's answers to the speed test came damaged"},
     {"RTS/CTS"},
     false},
};

class Advice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, FitsTheCase) {
    const AdviceCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root to give the port to another user";
    if (c.needs_root && getgrnam("dialout") == nullptr) GTEST_SKIP() << "no group dialout here";
    e2e::Run run;
    run.disk_text = c.disk;
    run.faults = c.faults;
    run.files_before = c.files_before;
    run.args = c.args;
    if (c.wrapper != nullptr) run = e2e::through(run, "/bin/sh", {"-c", c.wrapper, "sh"});
    e2e::Result r = e2e::execute(run);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    for (const std::string& said : c.says)
        EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    for (const std::string& unsaid : c.never_says)
        EXPECT_EQ(r.err.find(unsaid), std::string::npos) << unsaid << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Advice, Advice, ::testing::ValuesIn(advice_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
