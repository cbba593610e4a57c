// SPDX-License-Identifier: MIT
// The local file a download writes.  It is written under a temporary name of
// its own and gets its picture name only once it is complete and on disk, so
// no name ever holds a partial picture and no existing entry is replaced.
#pragma once

#include <cstddef>

constexpr int name_limit = 200;  // formatted timestamp, base name and path, NUL included

// The picture name the naming rule gives now: "<base>.jpg", or
// "<base>-<k>.jpg" with the lowest k from 2 up whose name is free.  An entry
// of any kind counts as taken, a dangling symbolic link too.
void plan_picture_path(const char* base_name, char* path);

// Each call works in the picture folder (picture_folder.h), the current
// directory by default.

// Whether a file can be created in the picture folder, tried without
// giving it a name there.  False, with errno set, when not.
bool output_folder_takes_files();

// Creates the temporary file in the picture folder, which is made first
// when it waits to be made.  False, with errno set, when it cannot be
// created.
bool output_create();
// Appends bytes; false once a write has failed (errno then tells why).
bool output_write(const unsigned char* data, int size);
// Writes bytes at `offset` of the file, apart from the appended ones: a
// frame that came after a gap, or one that repairs a gap.  False once a
// write has failed.
bool output_write_at(long long offset, const unsigned char* data, int size);
// The modification time the file gets, in seconds since 1970, after its last
// write and before it is put on disk (settle or commit); given before or
// after the file is created, it holds until the file is committed or
// discarded.  Without this call it keeps the time of its last write.
void output_stamp(long long seconds);
// Writes out what is buffered and puts it on disk now, while the camera's
// closing frame is still on the line, so that the commit after it has only
// the name left to give.  Data written afterwards is put on disk by the
// commit as usual.
void output_settle();
// Writes out what is buffered, puts it on disk, and links it under the
// planned name or, should that have been taken meanwhile, the next free one.
// `path` receives the final name.  False, with errno set, on failure; the
// temporary file is gone either way.
bool output_commit(const char* base_name, char* path);
// Whether the name that the last output_commit gave is on disk: its
// folder's sync succeeded, and so did those of the folders it is in.
bool output_named_on_disk();
// The SHA-256 of everything written to the file so far (picture_digest.h):
// what the download record and the report give for a saved picture.
bool output_digest(char (&text)[65]);
// Why the last write failed (an errno value).
int output_error();
// Closes and removes the temporary file.
void output_discard();
// The same from a signal handler: only async-signal-safe calls.  True when
// a temporary file was there to remove.
bool output_discard_from_signal();
