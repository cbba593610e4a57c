// SPDX-License-Identifier: MIT
// The camera's command line.
#pragma once

#include <string>
#include <vector>

#include "tools/camera/fault_plan.h"
#include "tools/camera/recorder.h"
#include "tools/camera/session.h"

namespace camera {

struct Options {
    CameraSettings settings;
    std::vector<std::string> disk_files;  // --disk, in order
    std::vector<std::string> trees;       // --tree, in order
    int port = 1;                         // the command finds the slave in MIRVALE_SERIAL<port>
    RecordPaths record;
    std::vector<Fault> faults;
    std::vector<std::string> command;  // after "--"; empty: print the slave's path and serve
    bool pace = false;                 // bytes take their time at the line's speed
    int wakeup_within_s = 0;           // serve mode: end when no wake-up came this long; 0 waits on
    bool help = false;
};

// Throws std::invalid_argument with a message for the user.
Options parse_options(const std::vector<std::string>& arguments);
const char* usage_text();

}  // namespace camera
