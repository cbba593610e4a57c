// SPDX-License-Identifier: MIT
#include "driver/outcome.h"

namespace {
// Passes each picture's or folder's result on to the view and counts in `lost` those that did not
// arrive whole; nothing_lost() reads that count, which is never reset.
int lost = 0;
}  // namespace

void record_outcome(const picture_outcome& outcome) {
    switch (outcome.kind) {
    case outcome_kind::downloaded:
        view_download_done(outcome.camera_path, outcome.local_name, outcome.bytes);
        return;
    case outcome_kind::already_here: view_already_here(outcome.camera_path, outcome.local_name); return;
    // Reported, but not counted as lost: such a picture alone leaves nothing_lost() true.
    case outcome_kind::size_zero: view_skipped(outcome.camera_path); return;
    case outcome_kind::damaged:
        ++lost;
        view_download_damaged(outcome.camera_path, outcome.local_name, outcome.bytes, outcome.file_size);
        return;
    case outcome_kind::failed:
        ++lost;
        view_download_failed(outcome.camera_path, outcome.failure, outcome.reason);
        return;
    }
}

void record_folder_not_listed(const char* folder_path) {
    ++lost;
    view_folder_not_listed(folder_path);
}

bool nothing_lost() { return lost == 0; }
