// SPDX-License-Identifier: MIT
// Counting every system call of a run: mirvale is started under
// `strace -f -c`, whose summary gives the calls of the whole process, from
// its start to its exit.  strace slows every call, so the counted run is a
// run of its own, never the one that is timed.
#pragma once

#include <string>

namespace bench {

// The path of strace when it is on PATH; empty when it is not.
std::string find_strace();

// The total number of calls in a summary that `strace -c` wrote; -1 when
// the summary has no total line.
long long total_calls(const std::string& summary);

}  // namespace bench
