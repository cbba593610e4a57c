// SPDX-License-Identifier: MIT
// The paths on the camera: the root picture folder, and the folder and the
// file that the walk is at, which the download, --list and the stop name.
#pragma once

constexpr int path_buffer = 80;

extern const char root_folder[];  // "REMOVABLE_1:\DC97"

extern char folder_path[path_buffer];
extern char file_path[path_buffer];
