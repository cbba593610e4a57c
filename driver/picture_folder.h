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

// Whether `pattern` (not empty) is refused by --subfolders, with the reason
// in `why` in words that name the part that is wrong and what is taken.  It
// is taken when its parts, separated by "/", are none empty, "." or "..",
// it has no leading "/", and no conversion but %Y %m %d %H %j and %%.
bool subfolder_pattern_refused(const char* pattern, char* why, size_t size);

// Makes the output folder and its missing parents as "mkdir -p" does, opens
// it and sweeps the temporary files that earlier runs left in it.  False,
// with errno set, when that fails; the current folder stays the folder then.
bool open_output_folder();

// The output folder for messages: as --output-dir names it, else the
// current folder's path ("." when it is not known).
const char* output_folder_name();

// Enters the folder for a picture taken at `when` (UTC, as the name is), or
// the output folder itself when `when` is null or no --subfolders was given.
// Folders are made on demand; temporary files that earlier runs left in a
// folder are swept the first time this run enters it.  False, with errno
// set, when the folder cannot be made or opened.
bool enter_picture_folder(const tm* when);

// The descriptor of the folder entered last (AT_FDCWD by default), for the
// *at calls; safe to read from a signal handler.
int picture_folder_fd();

// The folder entered last opened for reading its entries (closedir closes
// it); null when it cannot be opened.
DIR* list_picture_folder();

// Puts the entries of the folder entered last on disk: a name just given.
void sync_picture_folder();

// The folder entered last, for the trace: "the current folder" by default,
// else its path as given plus the subfolder.
const char* picture_folder_description();

// `name` in the folder entered last as the local path that the trace and the
// view show: the subfolder and the name (just the name without --subfolders).
void shown_picture_path(const char* name, char* path, size_t size);

// The same as an absolute path (for the record, the report and --exec).
void absolute_picture_path(const char* name, char* path, size_t size);
