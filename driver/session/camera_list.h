// SPDX-License-Identifier: MIT
// --list: what is on the camera, on standard output, without downloading it.
#pragma once

// Takes standard output for the list: from here on the trace goes nowhere.
void list_start();
// One line for a file that the walk would download: its size, a tab, its
// camera path (made visible); with --pick on a terminal, its number in
// front.  With --report, a "listed" line with its number too.
void list_file(const char* camera_path, int file_size);
// The count and the total size, on standard error.
void list_finish();
