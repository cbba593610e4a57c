#include "driver/trace_off_terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "driver/view.h"
#include "link/terminal.h"

namespace {

// A descriptor whose writes go nowhere: /dev/null, or where that cannot be
// opened, the reading end of a pipe (writes fail, and raise no signal).
int sink_descriptor() {
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) return sink;
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[1]);
    return ends[0];
}

}  // namespace

void withhold_trace_from_terminal() {
    if (!is_terminal(STDOUT_FILENO)) return;
    bool shared = same_terminal(STDOUT_FILENO, STDERR_FILENO);
    std::fflush(stdout);
    int sink = sink_descriptor();
    if (sink >= 0) {
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
    view_trace_withheld(shared);
}
