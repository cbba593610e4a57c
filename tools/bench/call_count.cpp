// SPDX-License-Identifier: MIT

#include "tools/bench/call_count.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <sstream>
#include <vector>

namespace bench {

// Finds strace and reads the total from its summary. find_strace tries the folders of PATH in
// order, taking an empty entry as the current folder, and returns the first executable match;
// total_calls searches the summary's text line by line.
std::string find_strace() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/strace";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The total line: "100.00  0.107032  51  2059  21 total", the errors column
// empty when there were none; the calls are its fourth column.
long long total_calls(const std::string& summary) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // Without an errors column the line has exactly five fields, and the calls are at index 3
        // either way.
        if (fields.size() < 5 || fields.back() != "total") continue;
        try {
            std::size_t used = 0;
            long long calls = std::stoll(fields[3], &used);
            // stoll stops at the first character that is no digit, so a field like 20x is rejected
            // here and the search goes on.
            if (used == fields[3].size()) return calls;
        } catch (const std::exception&) {
        }
    }
    return -1;
}

}  // namespace bench
