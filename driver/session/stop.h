// SPDX-License-Identifier: MIT
// A stop asked for by a signal (Ctrl-C, SIGTERM, a hang-up, a closed pipe)
// ends the session as a normal end does.  The handler only records the
// signal; the program's own flow carries the stop out at the next boundary:
// the answer being read is read to its end and acknowledged as usual, no new
// request goes out but the release of a handle still open, then the closing
// sequence, the port restored and closed, the partial picture removed, and
// the process ends with the signal (status 128 + N).
#pragma once

#include <sys/types.h>

// From the signal handler: true when this signal asks for the stop or adds
// nothing to it; false for a second signal, which ends at once.  Nothing is
// added by a closed pipe, which raises SIGPIPE at every write until the
// trace is silenced, nor by the same signal from another sender within a
// moment of the first: one request that reached mirvale twice, as when the
// terminal's Ctrl-C reaches the whole process group and a program that
// started mirvale passes its own on.  `sender`: the sending process, 0 for
// the kernel (the terminal).
bool stop_record(int signal_number, pid_t sender);

// Watches the answers read and the port's waits.
void stop_watch_the_line();

// Sees every request about to be written (the open handle, the message
// sequence, the answer it asks for).  A stop asked for ends the run before
// it, unless it is a release or a ping (which completes the speed attempt
// under way).
void stop_before_request(const unsigned char* message);

// A boundary where no answer is in progress (a speed attempt about to
// begin, an attempt about to be made again, the closing sequence about to
// go out): when a stop was asked for, it ends the run there.
void stop_at_boundary();
