// SPDX-License-Identifier: MIT

#include "driver/session/camera_paths.h"

// The doubled backslash is an escape: the string holds one.
const char root_folder[] = "REMOVABLE_1:\\DC97";

char folder_path[path_buffer];
char file_path[path_buffer];
