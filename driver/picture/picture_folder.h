// SPDX-License-Identifier: MIT
// The folder each picture goes into: the output folder (the current one
// unless --output-dir names another), or below it the folder that
// --subfolders builds from the picture's own time stamp.  The temporary
// file, the naming rule, the check for a picture already here and the sweep
// of stale temporary files all work in that folder, through its descriptor.
#pragma once

#include <cstddef>
#include <ctime>
#include <dirent.h>

// Makes the output folder and its missing parents as "mkdir -p" does, opens
// it and sweeps the temporary files that earlier runs left in it.  False,
// with errno set, when that fails; the current folder stays the folder then.
bool open_output_folder();

// After open_output_folder failed: what is in the way of the folder that
// --output-dir names, for a person ("plain.txt is a file, not a folder");
// false when nothing is.
bool output_folder_in_the_way(char* text, size_t size);

// The output folder for messages: as --output-dir names it, else the
// current folder's path ("." when it is not known).
const char* output_folder_name();

// Enters the folder for a picture taken at `when` (UTC, as the name is), or
// the output folder itself when `when` is null or no --subfolders was given.
// Folders are made on demand; temporary files that earlier runs left in a
// folder are swept the first time this run enters it.  False, with errno
// set, when the folder cannot be made or opened.  Without `make_now` a
// folder that does not exist waits to be made: until make_picture_folder,
// no name counts as taken in it and nothing is listed in it.
bool enter_picture_folder(const tm* when, bool make_now = true);
// Whether the folder entered last waits to be made.
bool picture_folder_waits();
// Makes the folder that waits, and enters it; true when none waits.  False,
// with errno set, when it cannot be made or opened.
bool make_picture_folder();

// After enter_picture_folder failed, for a person: the folder it could not
// make and why, "the folder 2003/06: 2003 is a file, not a folder" when an
// entry that is no folder is in its way, else "the folder 2003/06: " and the
// text of `error`.  Paths as the view shows them (below --output-dir as
// given).  True when something is in the way.
bool describe_folder_failure(int error, char* text, size_t size);

// The descriptor of the folder entered last (AT_FDCWD by default; -1 while
// it waits to be made), for the *at calls; safe to read from a signal
// handler.
int picture_folder_fd();

// The folder entered last opened for reading its entries (closedir closes
// it); null when it cannot be opened.
DIR* list_picture_folder();

// Puts the entries of the folder entered last on disk: a name just given.
// False when that failed, or when a folder it is in, up to the output
// folder, could not be put on disk in its own folder.
bool sync_picture_folder();

// Puts the entry of `path` (relative to the current folder, or absolute) on
// disk in its folder: a file just made outside the picture folders.
void sync_entry(const char* path);

// The folder entered last, for the trace: "the current folder" by default,
// else its path as given plus the subfolder.
const char* picture_folder_description();

// `name` in the folder entered last as the local path that the trace and the
// view show: the subfolder and the name (just the name without --subfolders).
void shown_picture_path(const char* name, char* path, size_t size);

// The same as an absolute path (for the record, the report and --exec).
void absolute_picture_path(const char* name, char* path, size_t size);
