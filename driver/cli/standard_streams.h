// SPDX-License-Identifier: MIT
// Standard input, output and error as the run needs them.
#pragma once

// A started program may find descriptor 0, 1 or 2 closed (`mirvale 4 1 >&-`).
// The next file it opens would then take that number, and the trace or the
// view would be written into the port or a picture.  Every closed one of the
// three is opened on a sink that takes nothing (see sink_descriptor).
void open_missing_standard_streams();

// A new descriptor whose writes go nowhere: /dev/null, or where that cannot
// be opened, the reading end of a pipe (writes fail, and raise no signal).
// -1 when neither can be had.
int sink_descriptor();

// Points `fd` at such a sink: what is written there from now on goes
// nowhere.  Left as it is when no sink can be had.
void send_to_sink(int fd);
