// SPDX-License-Identifier: MIT
// --report FILE: what happened to each picture (and to each folder not
// listed, each command of --exec that failed) as one JSON object a line,
// written as it happens and flushed line by line, and a summary line at the
// end.  Byte strings that are not UTF-8 (the camera's paths always) are
// written a character per byte, a byte above 0x7F as U+0080 to U+00FF.
#pragma once

#include <cstdint>
#include <string>

// Opens the report file (replacing one that is there).  False, with errno
// set, when it cannot be opened.  Without --report every call is a no-op.
bool report_open();

// `time` is the picture's time stamp as "2003-06-14T10:21:33Z"; paths of
// local files are absolute.
void report_saved(const char* camera_path, const char* path, int64_t size, const char* time,
                  const char* sha256);
// The copy's path, when known; an empty one is written as null.
void report_already_here(const char* camera_path, const char* path);
void report_imported_before(const char* camera_path, const char* path);
// Saved, but not as the camera reported it (size or frames): kept as `path`.
void report_damaged(const char* camera_path, const char* path, int64_t received, int64_t reported);
void report_failed(const char* camera_path, const char* reason);
void report_skipped(const char* camera_path);
// Left out by the choice (--pick, --since, --until, --thumbnails): its
// number (0: not known, written as null) and the choice that left it out.
void report_left_out(const char* camera_path, int number, const char* reason);
// An item of --pick that named no picture, and why.
void report_names_nothing(const char* item, const char* reason);
// --list: a picture on the camera, its number and size.
void report_listed(int number, const char* camera_path, int64_t size);
// A command of --exec failed for a picture saved as `path`: `reason` as the
// screen says it ("exit status 3").
void report_exec_failed(const char* camera_path, const char* path, const char* reason);
// The last line: the counts of the events above, and the run's exit status;
// exec_failed only when a command failed, left_out only with a choice,
// listed only with --list.
void report_summary(int status);

// A byte string as the report writes it: UTF-8 as it is when `keep_utf8`
// and it is valid UTF-8, else a character per byte.
std::string report_text(const char* bytes, bool keep_utf8);
