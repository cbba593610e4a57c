// SPDX-License-Identifier: MIT
#include "driver/importer/outcome.h"

#include "driver/cli/picture_choice.h"

#include "driver/importer/download_record.h"
#include "driver/importer/picture_hooks.h"
#include "driver/importer/run_report.h"
#include "driver/picture/picture_folder.h"

namespace {

// Files and folders the run did not get whole. It only ever goes up, and nothing_lost reads it for
// the whole run; pictures skipped at size zero or left out by choice do not touch it.
int lost = 0;

// Paths of the picture's folder, as the view shows them and as the report,
// the record and the hooks take them.
struct local_paths {
    char shown[4096];
    char absolute[4096];
};

// The result holds the characters themselves, so keep it in a named variable for as long as a
// pointer to `shown` or `absolute` is in use.
local_paths paths_of(const char* name) {
    local_paths paths{};
    shown_picture_path(name, paths.shown, sizeof paths.shown);
    absolute_picture_path(name, paths.absolute, sizeof paths.absolute);
    return paths;
}

// A picture whole in its folder goes into the download record once its
// name is on disk.
void add_to_record(const picture_outcome& outcome, const local_paths& paths) {
    // A picture refused here is still reported as saved and still gets its --exec command; only
    // the record goes without it.
    if (outcome.on_disk)
        record_add({outcome.stamp, outcome.bytes, outcome.first_chunk_sha256, outcome.sha256,
                    outcome.camera_path, paths.absolute});
    else
        view_note(
            "%s may not be on disk yet (its folder could not be synced): not put in the download record",
            paths.shown);
}

void saved(const picture_outcome& outcome) {
    local_paths paths = paths_of(outcome.local_name);
    view_download_done(outcome.camera_path, paths.shown, outcome.bytes);
    add_to_record(outcome, paths);
    // The hook list copies these strings, so the command can run after the session although
    // `paths` ends with this function.
    hook_remember(paths.absolute, outcome.camera_path, outcome.bytes, outcome.time_text);
    report_saved(outcome.camera_path, paths.absolute, outcome.bytes, outcome.time_text, outcome.sha256);
}

}  // namespace

void record_outcome(const picture_outcome& outcome) {
    switch (outcome.kind) {
    case outcome_kind::downloaded: saved(outcome); return;
    case outcome_kind::already_here: {
        local_paths paths = paths_of(outcome.local_name);
        view_already_here(outcome.camera_path, paths.shown);
        // Without `recorded` the stamp and digests may be unset, and the record would take an
        // entry that matches no picture. Neither way is a hook remembered, since the picture is
        // not new.
        if (outcome.recorded) add_to_record(outcome, paths);
        report_already_here(outcome.camera_path, paths.absolute);
        return;
    }
    case outcome_kind::imported_before:
        // `local_name` is already an absolute path here, so it does not go through paths_of.
        view_imported_before(outcome.camera_path, outcome.local_name, outcome.still_there);
        report_imported_before(outcome.camera_path, outcome.local_name);
        return;
    case outcome_kind::size_zero:
        view_skipped(outcome.camera_path);
        report_skipped(outcome.camera_path);
        return;
    case outcome_kind::left_out:
        choice_left_out();
        // Only a picture that cost its first chunk gets a line: one that
        // --pick passed over was never opened.
        if (outcome.opened) view_left_out(outcome.camera_path, outcome.reason);
        report_left_out(outcome.camera_path, choice_number(), outcome.reason);
        return;
    case outcome_kind::damaged: {
        // A damaged picture reaches neither the record nor the hooks. With 6000 of 10000 bytes
        // received, the view and the report get both numbers.
        ++lost;
        local_paths paths = paths_of(outcome.local_name);
        view_download_damaged(outcome.camera_path, paths.shown, outcome.bytes, outcome.file_size);
        report_damaged(outcome.camera_path, paths.absolute, outcome.bytes, outcome.file_size);
        return;
    }
    case outcome_kind::failed:
        ++lost;
        view_download_failed(outcome.camera_path, outcome.failure, outcome.reason, outcome.fix);
        report_failed(outcome.camera_path, outcome.reason);
        return;
    }
}

void record_folder_not_listed(const char* folder_path) {
    // A folder counts as one loss, however many pictures it holds.
    ++lost;
    view_folder_not_listed(folder_path);
    report_failed(folder_path, "its listing never arrived whole");
}

void record_choice_names_nothing() {
    // An item that names no picture is reported but is no loss: nothing_lost stays true.
    for (const auto& [item, why] : choice_unnamed_items()) {
        report_names_nothing(item.c_str(), why.c_str());
    }
}

void record_not_fetched(const char* camera_path, const char* reason) {
    // Called for each picture or folder, so no view line is written here.
    ++lost;
    report_failed(camera_path, reason);
}

bool nothing_lost() { return lost == 0; }
