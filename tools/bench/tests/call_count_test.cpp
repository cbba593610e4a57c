// SPDX-License-Identifier: MIT
// The benchmark's count of system calls, read from strace's summary.
#include <gtest/gtest.h>

#include <string>

#include "tools/bench/call_count.h"

namespace bench {
namespace {

const char header[] =
    "% time     seconds  usecs/call     calls    errors syscall\n"
    "------ ----------- ----------- --------- --------- ----------------\n";

TEST(TotalCalls, IsTheCallsColumnOfTheTotalLine) {
    struct summary_case {
        const char* body;
        long long calls;
    } cases[] = {
        // With errors, and with the errors column left empty.
        {" 33.43    0.024994          43       578           clock_nanosleep\n"
         "  5.30    0.003966          68        58         3 ppoll\n"
         "------ ----------- ----------- --------- --------- ----------------\n"
         "100.00    0.074774          26      2857        21 total\n",
         2857},
        {" 90.00    0.000900          10        90           read\n"
         "100.00    0.001000          10       100           total\n",
         100},
        // A summary cut short before its total line.
        {" 33.43    0.024994          43       578           clock_nanosleep\n", -1},
        {"", -1},
    };
    for (const summary_case& c : cases)
        EXPECT_EQ(c.calls, total_calls(std::string(header) + c.body)) << c.body;
}

}  // namespace
}  // namespace bench
