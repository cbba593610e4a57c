// SPDX-License-Identifier: MIT
// What became of each file that the walk would download, and of each folder
// whose listing never came whole: one place that the view, the report, the
// download record, the hooks and the exit status take it from.
#pragma once

#include <cstdint>

#include "driver/cli/view.h"

// left_out: the choice (--pick, --since, --until, --thumbnails) does not
// take it; `reason` says which.
enum class outcome_kind { downloaded, already_here, imported_before, damaged, failed, size_zero, left_out };

struct picture_outcome {
    outcome_kind kind = outcome_kind::failed;
    const char* camera_path = "";
    // Downloaded, already here, damaged: its name in the picture's folder;
    // imported before: where the record saw it saved (absolute).
    const char* local_name = "";
    int64_t bytes = 0;      // downloaded: its size; damaged: the bytes that came whole
    int64_t file_size = 0;  // damaged: the size the camera reported
    failure_kind failure = failure_kind::time_out;  // failed
    const char* reason = "";                        // failed, left out
    bool opened = false;                            // left out: after its first chunk
    fix_first fix = fix_first::nothing;             // failed: what a run again needs first
    // Downloaded: for the download record, the report and the hooks.
    uint32_t stamp = 0;
    const char* time_text = "";  // "2003-06-14T10:21:33Z"
    const char* first_chunk_sha256 = "";
    const char* sha256 = "";
    // Downloaded, or already here by its whole bytes: whether its name is
    // on disk.  The record takes only a picture whose name a power cut
    // cannot take away.
    bool on_disk = true;
    // Already here: found by its whole bytes once it had come (the fields
    // of a download are set), and so put in the download record.  Found by
    // --skip-existing on its first chunk, it is not.
    bool recorded = false;
    // Imported before: whether its file is still where it was saved, as a
    // regular file of its size.
    bool still_there = true;
};

void record_outcome(const picture_outcome& outcome);

// A folder whose listing never arrived whole: nothing in it was fetched.
void record_folder_not_listed(const char* folder_path);

// After the walk: each item of --pick that named no picture.
void record_choice_names_nothing();
// A picture or folder that the session's early end left unfetched
// (`reason` says why), for the report and the exit status; the view says it
// once for all of them.
void record_not_fetched(const char* camera_path, const char* reason);

// False once anything the walk would download was lost, damaged or not
// written, or a folder was not listed.
bool nothing_lost();
