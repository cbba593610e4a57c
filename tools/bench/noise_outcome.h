// SPDX-License-Identifier: MIT
// What a run over a noisy line left behind, judged against the camera's
// pictures: which arrived whole, which were kept as damaged, which were
// lost, and the two faults that must never happen: a damaged file under a
// picture's final name, and a picture lost without the summary naming it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct camera_picture {
    std::string path;   // as the camera lists it, e.g. REMOVABLE_1:\DC97\CTG_0001\AUT_0001.JPG
    std::string bytes;  // its content
};

struct saved_file {
    std::string name;  // in the program's folder
    std::string bytes;
};

struct noise_outcome {
    int whole = 0;          // pictures whose bytes are in a file under a final name
    int damaged = 0;        // not whole, kept as *.damaged.jpg
    int lost = 0;           // neither
    int silent = 0;         // not whole and not named in the summary
    int damaged_final = 0;  // files under a final name (*.jpg) that are no picture's bytes
    std::vector<std::string> silent_paths;
    std::vector<std::string> damaged_final_names;
};

// A name the program gives a picture it could not fetch whole.
bool is_damaged_name(const std::string& name);

// The summary: standard error from the line that counts the pictures
// ("N pictures downloaded ...") on; all of it when no such line came.
std::string summary_of(const std::string& standard_error);

noise_outcome judge_outcome(const std::vector<camera_picture>& pictures, const std::vector<saved_file>& files,
                            const std::string& standard_error);

// From the camera's event log: the opens (nameforfile requests) of `path`,
// one per attempt at the picture.
int opens_of(const std::string& events, const std::string& path);

struct noise_counts {
    long long flips = 0, drops = 0, dups = 0;
};
// The camera's end-of-run counts of its noise, both directions together.
noise_counts noise_counts_of(const std::string& events);

}  // namespace bench
