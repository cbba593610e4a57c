// SPDX-License-Identifier: MIT

#include "driver/cli/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int sink_descriptor() {
    int sink = open("/dev/null", O_RDWR);
    if (sink >= 0) return sink;
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[1]);
    return ends[0];
}

void send_to_sink(int fd) {
    int sink = sink_descriptor();
    // A closed `fd` is the lowest free number, and the sink may take it.
    if (sink < 0 || sink == fd) return;
    dup2(sink, fd);
    close(sink);
}

void open_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) send_to_sink(fd);
}
