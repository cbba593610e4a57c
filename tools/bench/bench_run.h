// SPDX-License-Identifier: MIT
// One run of the real mirvale against the simulated camera: the camera
// serves a pseudo-terminal (paced or not), mirvale is started as this
// program's own child so that wait4 gives its own resource use, and the
// camera's logs of the line are read back afterwards.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct run_request {
    std::string camera;   // the simulated camera's executable
    std::string mirvale;  // mirvale's executable
    std::string folder;   // working folder: disk description in, pictures and logs out
    std::string disk;     // the disk description's path
    bool paced = true;
    std::vector<std::string> arguments;         // mirvale's arguments
    std::vector<std::string> camera_arguments;  // more options for the camera, e.g. --noise
    int limit_seconds = 0;                      // stop mirvale after this long; 0: no limit
    bool events = false;                        // the camera's event log, in camera-events.txt
    // strace's path: mirvale runs under `strace -f -c`, which counts every
    // system call (system-calls.txt).  Empty: mirvale runs by itself.
    std::string strace;
};

struct run_result {
    int exit_status = -1;     // mirvale's; 128 + signal when a signal ended it
    double wall_seconds = 0;  // from starting mirvale to its exit
    double user_seconds = 0;
    double system_seconds = 0;
    long max_resident_kb = 0;     // ru_maxrss
    std::string received;         // every byte mirvale wrote to the line
    std::string sent;             // every byte the camera wrote
    std::string violations;       // the camera's report; empty when clean
    long long picture_bytes = 0;  // the .jpg files mirvale left
    int pictures = 0;
    bool stopped = false;         // mirvale ran past the limit and was killed
    long long system_calls = -1;  // all of mirvale's, when counted
};

// Throws std::runtime_error when the camera or mirvale cannot be started.
run_result run_once(const run_request& request);

}  // namespace bench
