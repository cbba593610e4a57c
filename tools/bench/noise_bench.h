// SPDX-License-Identifier: MIT
// The benchmark's noise mode (mirvale-bench --noise): the real mirvale
// against the simulated camera on a paced, noisy line at 115200 bps, ten
// pictures of 60-300 KB, several seeds for each kind and rate of fault, run
// side by side (the runs mostly wait on the line).
#pragma once

#include <string>
#include <vector>

namespace bench {

struct noise_bench_options {
    std::string camera;
    std::string mirvale;
    int seeds = 5;             // seeds 1 to N for each row
    int jobs = 8;              // runs at the same time
    int limit_seconds = 3600;  // a run at 115200 bps still going after this long is stopped
    std::vector<int> rows;     // the rows to run, from 1 in the table's order; empty: all
    bool keep = false;
};

// Prints the table on standard output; 1 when a run could not be made.
int run_noise_bench(const noise_bench_options& options);

}  // namespace bench
