// SPDX-License-Identifier: MIT
// The download record: an SQLite database of every picture saved whole, by
// which --new-only knows a picture again wherever its copy went since.  By
// default $XDG_STATE_HOME/mirvale/downloads.sqlite3 (~/.local/state/... when
// the variable is unset), --record FILE for another, --no-record for none.
// Several runs may share one record at once (WAL, a busy time-out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the record keeps of one picture.
struct recorded_picture {
    uint32_t stamp = 0;  // the time stamp in the picture, seconds since 1970 (UTC)
    long long size = 0;
    const char* first_chunk_sha256 = "";
    const char* sha256 = "";
    const char* camera_path = "";  // as the camera sent it
    const char* saved_as = "";     // absolute path
};

// Opens the record the options name, making it (and its folder) when it is
// missing.  One warning line on standard error when it cannot be opened or
// is no record of this program; the run goes on without one and the file is
// left exactly as it was.  With --new-only nothing is said: false, and
// record_open_problem tells why, for the refusal of the run.  A folder that
// --record names and that does not exist is then no record either.
bool record_open();
// Why the record could not be opened ("is not a download record of ..."),
// and its path as given.
const char* record_open_problem();
const char* record_shown_path();
// Whether a record is open.
bool record_in_use();
// Whether a picture of this stamp, size and first-chunk digest was saved
// before; `saved_as` receives where (`size` bytes) when so.
bool record_knows(uint32_t stamp, long long size, const char* first_chunk_sha256, char* saved_as,
                  size_t saved_as_size);
// Adds a picture saved whole.  A failure is warned about once and the
// record is then left alone for the rest of the run.  While another run
// writes the record for longer than a moment, the picture waits for
// record_session_ended, so that the camera is not kept waiting.
void record_add(const recorded_picture& picture);
// The session with the camera is over: the pictures that waited are added.
void record_session_ended();

// A picture's --exec command that has not run through: it was about to
// run, failed, or a stop came first.  Until it runs through, the record
// keeps it owed, and a later run with the same command runs it.
struct owed_hook {
    std::string path;  // absolute
    std::string camera_path;
    std::string size;
    std::string time;
};
// The command is owed for the picture: written before it runs.
void record_hook_owed(const owed_hook& hook, const char* command);
// The command ran through for the picture at `path`.
void record_hook_done(const char* path, const char* command);
// The hooks of `command` that earlier runs, gone now, still owe, oldest first.
std::vector<owed_hook> record_owed_hooks(const char* command);
