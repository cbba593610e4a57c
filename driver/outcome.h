// SPDX-License-Identifier: MIT
// What became of each file that the walk would download, and of each folder
// whose listing never came whole: one place that the view and the exit
// status take it from.
#pragma once

#include <cstdint>

#include "driver/view.h"

enum class outcome_kind { downloaded, already_here, damaged, failed, size_zero };

struct picture_outcome {
    outcome_kind kind = outcome_kind::failed;
    const char* camera_path = "";
    const char* local_name = "";  // downloaded, already here, damaged
    int64_t bytes = 0;            // downloaded: its size; damaged: the bytes that came whole
    int64_t file_size = 0;        // damaged: the size the camera reported
    failure_kind failure = failure_kind::time_out;  // failed
    const char* reason = "";                        // failed
};

void record_outcome(const picture_outcome& outcome);

// A folder whose listing never arrived whole: nothing in it was fetched.
void record_folder_not_listed(const char* folder_path);

// False once anything the walk would download was lost, damaged or not
// written, or a folder was not listed.
bool nothing_lost();
