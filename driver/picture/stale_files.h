// SPDX-License-Identifier: MIT
// Temporary files that earlier runs left in a picture folder when they
// could not remove them themselves (SIGKILL, a power cut).
#pragma once

#include <dirent.h>

// Removes every regular file of `folder` (a picture folder, opened by
// list_picture_folder of picture_folder.h; closed here) whose name is
// exactly a temporary file name of this program (temporary_name.h) and
// whose writing run has ended: its process no longer exists, or the process
// under that ID holds no lock on the file (the ID was given anew).  A
// symbolic link, a folder or anything else under such a name is left alone,
// and so is the file of a run that still writes it.  Returns the number
// removed; 0 for a null `folder`.
int remove_stale_temporary_files(DIR* folder);
