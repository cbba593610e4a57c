// SPDX-License-Identifier: MIT
// The patterns that --subfolders takes: the folders below the output folder
// that a picture's time stamp names (picture_folder.h builds them).
#pragma once

#include <cstddef>

// The longest pattern taken: each conversion at most doubles it, so a path
// built from it stays well inside PATH_MAX.
constexpr size_t subfolder_pattern_limit = 256;

// Whether `pattern` (not empty) is refused by --subfolders, with the reason
// in `why` in words that name the part that is wrong and what is taken.  It
// is taken when its parts, separated by "/", are none empty, "." or "..",
// it has no leading "/", and no conversion but %Y %m %d %H %j and %%.
bool subfolder_pattern_refused(const char* pattern, char* why, size_t size);
