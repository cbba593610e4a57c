// SPDX-License-Identifier: MIT

#include "driver/cli/trace_off_terminal.h"

#include <cstdio>
#include <unistd.h>

#include "driver/cli/standard_streams.h"
#include "driver/cli/view.h"
#include "link/terminal.h"

// Takes the trace off a terminal; the comparison and the flush must come before the redirection
// changes where descriptor 1 leads.
void withhold_trace_from_terminal() {
    if (!is_terminal(STDOUT_FILENO)) return;
    bool shared = same_terminal(STDOUT_FILENO, STDERR_FILENO);
    std::fflush(stdout);
    send_to_sink(STDOUT_FILENO);
    view_trace_withheld(shared);
}
