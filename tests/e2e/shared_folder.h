// SPDX-License-Identifier: MIT
// A folder of the test's own, outside every run's, for a download record
// that runs share.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct SharedFolder {
    std::string path;
    SharedFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/mirvale-record.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path = mkdtemp(buffer.data());
    }
    ~SharedFolder() { std::filesystem::remove_all(path); }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
};

}  // namespace e2e
