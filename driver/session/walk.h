// SPDX-License-Identifier: MIT
// The walk over the root listing: every "CTG_" sub-folder, and in it every
// "AUT" file, opened, prepared, downloaded when it has data, and released.
#pragma once

constexpr int folder_path_bound = 31;  // "REMOVABLE_1:\DC97\" and 12 name characters, NUL included
constexpr int file_name_bound = 14;    // a backslash and 12 name characters, NUL included

void walk();

// The release exchanges of the walk, for a stop that finds a handle open.
void release_open_folder();
void release_open_file();
