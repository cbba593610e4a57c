// SPDX-License-Identifier: MIT

#include "tools/bench/noise_outcome.h"

#include <cstdio>
#include <regex>
#include <sstream>

namespace bench {

// Judges a run by what it left behind: the saved files, compared byte by byte with the camera's
// pictures, and the text on standard error. judge_outcome first goes through the files to mark
// which pictures they account for, then through the pictures to count each one once and look for
// the missing ones in the summary. The event log is read separately, by opens_of and
// noise_counts_of, and has no part in that verdict.
bool is_damaged_name(const std::string& name) {
    const std::string suffix = ".damaged.jpg";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// A damaged name also ends in ".jpg", so it has to be ruled out here. The match is case-sensitive:
// "A.JPG" is neither kind.
bool is_final_name(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0 && !is_damaged_name(name);
}

// Bytes that agree, place by place: a damaged copy of a picture agrees with
// it in most places, with another picture in about one in 256.
std::size_t agreement(const std::string& a, const std::string& b) {
    std::size_t same = 0;
    // Only the common length is compared, so a truncated copy still scores on the part it has.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) same += a[i] == b[i] ? 1 : 0;
    return same;
}

// Whether the summary names the picture at `path`: by its own path, or by a
// folder above it whose listing never came ("folder not listed, ...: PATH"),
// which names every picture in it.
bool named_in(const std::string& summary, const std::string& path) {
    if (summary.find(path) != std::string::npos) return true;
    static const std::string not_listed = "mirvale: folder not listed, ";
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(not_listed, 0) != 0) continue;
        // The last ": " is taken because the path ends the line; the colon in "REMOVABLE_1:\" has
        // no space after it and does not match.
        std::size_t colon = line.rfind(": ");
        if (colon == std::string::npos) continue;
        // The added backslash keeps folder CTG_00 from claiming pictures in CTG_0001.
        std::string folder = line.substr(colon + 2) + "\\";
        if (path.rfind(folder, 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::string summary_of(const std::string& standard_error) {
    static const std::regex counts("[0-9]+ pictures? downloaded");
    std::size_t start = std::string::npos;
    std::istringstream lines(standard_error);
    std::size_t at = 0;
    // The extra 1 is the newline that getline removes. A later matching line replaces an earlier
    // one, so the last count line starts the summary.
    for (std::string line; std::getline(lines, line); at += line.size() + 1)
        if (std::regex_search(line, counts)) start = at;
    return start == std::string::npos ? standard_error : standard_error.substr(start);
}

noise_outcome judge_outcome(const std::vector<camera_picture>& pictures, const std::vector<saved_file>& files,
                            const std::string& standard_error) {
    noise_outcome o;
    std::vector<bool> whole(pictures.size(), false);
    std::vector<bool> kept_damaged(pictures.size(), false);
    for (const saved_file& f : files) {
        if (is_final_name(f.name)) {
            bool matches = false;
            // No early exit: one file marks every picture that has the same bytes.
            for (std::size_t p = 0; p < pictures.size(); ++p) {
                if (f.bytes != pictures[p].bytes) continue;
                whole[p] = true;
                matches = true;
            }
            if (!matches) {
                ++o.damaged_final;
                o.damaged_final_names.push_back(f.name);
            }
        } else if (is_damaged_name(f.name) && !pictures.empty()) {
            // Ties keep the earlier picture, so an empty file goes to the first.
            std::size_t best = 0;
            for (std::size_t p = 1; p < pictures.size(); ++p)
                if (agreement(f.bytes, pictures[p].bytes) > agreement(f.bytes, pictures[best].bytes))
                    best = p;
            kept_damaged[best] = true;
        }
    }
    std::string summary = summary_of(standard_error);
    for (std::size_t p = 0; p < pictures.size(); ++p) {
        // A whole copy outranks a damaged one, so whole, damaged and lost add up to the number of
        // pictures.
        if (whole[p]) {
            ++o.whole;
            continue;
        }
        if (kept_damaged[p])
            ++o.damaged;
        else
            ++o.lost;
        // A picture kept as damaged must be named too, or it counts as silent.
        if (!named_in(summary, pictures[p].path)) {
            ++o.silent;
            o.silent_paths.push_back(pictures[p].path);
        }
    }
    return o;
}

int opens_of(const std::string& events, const std::string& path) {
    // The spaces on both sides make the whole field match, so AUT_000 does not count opens of
    // AUT_0001.JPG.
    const std::string needle = " path=" + path + " ";
    int count = 0;
    std::istringstream lines(events);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("request nameforfile ", 0) == 0 && (line + " ").find(needle) != std::string::npos)
            ++count;
    return count;
}

noise_counts noise_counts_of(const std::string& events) {
    noise_counts c;
    std::istringstream lines(events);
    for (std::string line; std::getline(lines, line);) {
        noise_counts one;
        // A line for a single fault, such as "byte=12 flip bit=3", fails at the first field and
        // adds nothing.
        for (const char* pattern : {"noise to-program flips=%lld drops=%lld dups=%lld",
                                    "noise to-camera flips=%lld drops=%lld dups=%lld"})
            if (std::sscanf(line.c_str(), pattern, &one.flips, &one.drops, &one.dups) == 3) {
                c.flips += one.flips;
                c.drops += one.drops;
                c.dups += one.dups;
            }
    }
    return c;
}

}  // namespace bench
