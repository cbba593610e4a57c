// SPDX-License-Identifier: MIT
// Temporary files that earlier runs left in a picture folder when they
// could not remove them themselves (SIGKILL, a power cut).
#pragma once

// Removes every regular file of the picture folder (picture_folder.h) whose name is exactly a
// temporary file name of this program and whose writing process no longer
// exists.  A symbolic link, a folder or anything else under such a name is
// left alone, and so is the file of a process that still runs.  Returns the
// number removed.
int remove_stale_temporary_files();
