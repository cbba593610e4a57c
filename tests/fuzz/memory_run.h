// SPDX-License-Identifier: MIT
// One input's run over the memory port (link/memory_port.h): the fuzzer's
// folder holding a few files from before and nothing else, the camera's
// script loaded and the port open, and afterwards the checks of
// tests/fuzz/line_replay.h and of the folder, which is then emptied of all
// but the files from before.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/line_replay.h"

namespace fuzz {

struct kept_file {
    std::string name;
    std::string content;
};

// In the folder before every run: names the naming rule gives for a
// timestamp of 0 (the commonest in fuzzed frames), with a gap in the
// suffixes, and a file of the user's own.
const std::vector<kept_file>& files_before();

class memory_run {
public:
    // Expects the fuzzer's private folder (enter_private_folder) as the
    // current directory.
    explicit memory_run(std::vector<Piece> script);
    ~memory_run();
    memory_run(const memory_run&) = delete;
    memory_run& operator=(const memory_run&) = delete;

    // The program is done: replays the line and checks the folder, which
    // holds exactly the files from before, unchanged, and the pictures that
    // must have landed, named by the naming rule in the order they landed;
    // the files from before not even rewritten.
    // Gives those pictures.
    std::vector<expected_picture> check(const replay_start& start);

private:
    // The folder as the check listed it; empty when no check ran.
    std::optional<std::vector<std::string>> found_;
};

}  // namespace fuzz
