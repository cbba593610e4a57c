// SPDX-License-Identifier: MIT

#include "driver/cli/subfolder_pattern.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Checks a --subfolders pattern and puts the reason for a refusal into words.
// subfolder_pattern_refused tests the length and the leading "/", then cuts the text at each "/"
// and hands the levels to part_refused one by one. The first refusal ends the check, and `why` is
// written only then.
constexpr char allowed_conversions[] = "Ymd Hj%";

// Why one folder level of a --subfolders pattern is refused, into `why`;
// false when it is taken.  `last`: the level after the last "/".
bool part_refused(const std::string& part, bool last, char* why, size_t size) {
    if (part.empty() && last) {
        std::snprintf(why, size,
                      "it ends in '/', which leaves the last folder level empty; leave that '/' out");
        return true;
    }
    if (part.empty()) {
        std::snprintf(why, size,
                      "it has an empty folder level ('//'); each level between two '/' needs a name");
        return true;
    }
    if (part == ".") {
        std::snprintf(why, size, "a folder level '.' names no folder; leave it out");
        return true;
    }
    if (part == "..") {
        std::snprintf(why, size,
                      "a folder level '..' would leave the output folder; folders are made only below it");
        return true;
    }
    for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') continue;
        // Steps onto the character after the %, so "%%Y" is read as the pair "%%" and a plain Y.
        if (++i == part.size()) {
            std::snprintf(
                why, size,
                "a '%%' that ends a folder level begins no conversion; write %%%% for a '%%' itself");
            return true;
        }
        // The space in allowed_conversions is no conversion, so "% " is refused before strchr
        // could find it there.
        if (part[i] == ' ' || std::strchr(allowed_conversions, part[i]) == nullptr) {
            std::snprintf(why, size,
                          "'%%%c' is no conversion it takes: %%Y (year), %%m (month), %%d (day), %%H (hour), "
                          "%%j (day of the year) and %%%% (a %%), with '/' between folder levels",
                          part[i]);
            return true;
        }
    }
    return false;
}

}  // namespace

bool subfolder_pattern_refused(const char* pattern, char* why, size_t size) {
    std::string text = pattern;
    if (text.size() > subfolder_pattern_limit) {
        std::snprintf(why, size, "it is longer than %zu characters", subfolder_pattern_limit);
        return true;
    }
    // Comes before the split, which would report the empty level in front of the "/" as '//'.
    if (text[0] == '/') {
        std::snprintf(why, size,
                      "it begins with '/', but the folders are made below the output folder "
                      "(--output-dir): leave the first '/' out");
        return true;
    }
    for (size_t start = 0;;) {
        size_t end = text.find('/', start);
        bool last = end == std::string::npos;
        // An empty last level counts as a trailing "/" only after an earlier "/": for "%Y/" start
        // is 3 and the rest is empty.
        if (part_refused(text.substr(start, last ? std::string::npos : end - start), last && start > 0, why,
                         size))
            return true;
        if (last) return false;
        start = end + 1;
    }
}
