// SPDX-License-Identifier: MIT
// --exec COMMAND: run once for each picture saved this run, in the order of
// download, after the session with the camera has ended.
#pragma once

#include <cstdint>

// Remembers a picture saved whole for the hook; nothing without --exec.
// `time` is its time stamp as "2003-06-14T10:21:33Z".
void hook_remember(const char* absolute_path, const char* camera_path, int64_t size, const char* time);

// Runs the command for each remembered picture through /bin/sh -c, with
// standard input from /dev/null and standard output on standard error; the
// picture is given in MIRVALE_FILE, MIRVALE_CAMERA_PATH, MIRVALE_SIZE and
// MIRVALE_TIME, never in the command text.  False when any run failed
// (each failure is named on standard error).  Before them, the command runs
// for each picture that the download record says an earlier run owes it to
// (it failed, or never ran) and that is still where it was saved.  Each
// picture's command is owed in the record until it runs through.
bool run_hooks();
// The same after a stop, for this run's pictures alone, with a line that
// says so first; nothing when no picture was saved.
void run_hooks_after_stop();
