// SPDX-License-Identifier: MIT
// The picture that a download makes (download.h): its name and folder from
// its first frame, whether it is here already (--skip-existing) or was
// imported before (--new-only), and its end: saved whole under its name, or
// kept as "<name>.damaged.jpg", or failed; each told to the trace and
// recorded as its outcome (outcome.h).
#pragma once

#include "driver/cli/view.h"

// A new picture begins: nothing is decided of it yet (--skip-existing,
// --new-only), nothing reported.  Its first attempt may fail before its
// download.
void download_begin_picture();

// A new attempt at the picture begins: nothing of it is on disk ahead of
// the commit.
void picture_attempt_begins();

// Names the picture from the good first frame of its first chunk in
// `raw_data` and makes (or holds) its temporary file; the camera reported
// `file_size` bytes.  A file that cannot be made is traced and reported.
void open_picture(int file_size);

// Once every byte is in, the picture goes to disk while the camera's
// closing frame is still on its way: not while --skip-existing or
// --new-only may yet find it known.
void settle_when_whole();

// A picture whose file waited until --new-only decided is to be saved: its
// folder and file are made now.  False (traced and reported) when they
// cannot be.
bool release_held_picture();

// Once for the picture: its file, or the folder for it, cannot be made.
void report_cannot_create();

// With --skip-existing or --new-only, once the first chunk has come whole:
// whether the picture is here already or was imported before (then told,
// recorded and its temporary file removed).
bool known_already(int file_size);
// Whether known_already has decided on this picture, in this attempt or an
// earlier one.
bool known_already_decided();
// Whether --skip-existing or --new-only is still to decide on this picture
// by known_already: until then its first chunk decides.
bool known_already_pending();

// The picture's file could not be written (`error`, an errno value).
void report_lost_file(failure_kind kind, int error);

// The whole picture gets its name, with the fsync and no-overwrite rules,
// and is recorded as downloaded: once the request after its download (the
// release) is written, so that the syncs run while the camera answers it
// instead of keeping the line waiting.  `commit_held_picture` does it then,
// and does nothing when no picture waits.
void hold_commit();
void commit_held_picture();

// After the last attempt of a picture that is not whole: what came is kept
// as "<name>.damaged.jpg", or, with no name or nothing come, the picture is
// reported as failed for `reason`.
void give_up_picture(const char* reason, bool replies_damaged);
