// SPDX-License-Identifier: MIT
// A camera disk of one folder holding one picture, named from a fixed time
// stamp: what the tests of one download under faults fetch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e::one_picture {

constexpr std::uint32_t stamp = 1000000000;  // 2001-09-09 01:46:40 UTC
inline const std::string stamp_name = "aut_20010909-014640.jpg";
inline const std::string picture = R"(REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG)";

// The disk with the picture at `size` bytes.
inline std::string disk(std::uint32_t size) {
    return "folder CTG_0001\nfile AUT_0001.JPG size=" + std::to_string(size) +
           " timestamp=" + std::to_string(stamp) + "\n";
}

// A run that fetches it with the camera's `faults` and mirvale's `args`;
// given long enough for the attempts a damaged picture takes.
inline Result fetch(std::uint32_t size, const std::vector<std::string>& faults,
                    const std::vector<std::string>& args = {}) {
    Run run;
    run.disk_text = disk(size);
    run.faults = faults;
    run.args = args;
    run.timeout_seconds = 240;
    return execute(run);
}

}  // namespace e2e::one_picture
