// SPDX-License-Identifier: MIT

#include "driver/session/walk.h"

#include <cstdio>
#include <cstring>

#include "driver/cli/options.h"
#include "driver/cli/passed_over.h"
#include "driver/cli/picture_choice.h"
#include "driver/cli/view.h"
#include "driver/importer/outcome.h"
#include "driver/picture/output_file.h"
#include "driver/picture/picture_assembly.h"
#include "driver/session/attempts.h"
#include "driver/session/camera_list.h"
#include "driver/session/camera_paths.h"
#include "driver/session/download.h"
#include "driver/session/reply_pair.h"
#include "driver/session/saved_picture.h"
#include "driver/session/session_end.h"
#include "driver/session/stop_asked.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "protocol/listing.h"

namespace {

frame_counts counts;

void read_reply_frame() { read_reply(counts); }
void read_closing_frame() { read_reply_end(counts); }

bool release_folder();
void release_late_folders() {
    release_late_opened(namefordir_str[command_at], folder_path, repeated_unit::folder_release,
                        release_folder);
}

bool open_folder() {
    release_late_folders();
    std::printf("\nSend name for dir %s", folder_path);
    std::fflush(stdout);
    send_namefordir(folder_path);
    read_reply_frame();
    std::printf("\nnamefordir n=%d", counts.n);
    std::fflush(stdout);
    take_handle(current_handle);
    print_handle("\nsectors2 =");
    read_closing_frame();
    std::printf("\nnamefordir n=%d", counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::used);
}

bool prepare_folder() {
    send_prepdirdl(current_handle);
    read_reply_frame();
    std::printf("\nprepdirdl n=%d", counts.n);
    std::fflush(stdout);
    read_closing_frame();
    std::printf("\nnprepdirdl n=%d", counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::unused);
}

bool list_folder() {
    send_dirdl(current_handle);
    dirent2_length = getdir(dirent2);
    send_ack();
    return listing_whole();
}

bool release_folder() {
    send_forgetd(current_handle);
    read_reply_frame();
    std::printf("\nforgetdir n=%d", counts.n);
    std::fflush(stdout);
    read_closing_frame();
    std::printf("\n forgetdir n=%d", counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::unused);
}

const folder_steps sub_folder_steps = {open_folder, prepare_folder, list_folder,    release_folder,
                                       reply_good,  dirent2,        &dirent2_length};

bool release_file();
void release_late_files() {
    release_late_opened(nameforfile_str[command_at], file_path, repeated_unit::picture_release, release_file);
}

bool open_file() {
    release_late_files();
    send_nameforfile(file_path);
    read_reply_frame();
    std::printf("\nnameforfile %s n=%d\n", file_path, counts.n);
    std::fflush(stdout);
    take_handle(current_handle);
    read_closing_frame();
    std::printf("\nnameforfile %s n=%d\n", file_path, counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::used);
}

// The size reply: false when the pair did not come in step.
bool prepare_file(int* file_size) {
    send_prepfdl(current_handle);
    read_reply_frame();
    dump_frame();
    std::printf("\nprepfldl n=%d\n", counts.n);
    std::fflush(stdout);
    *file_size = reply_file_size();
    read_closing_frame();
    dump_frame();
    std::printf("\nprepfldl n=%d\n", counts.total);
    std::fflush(stdout);
    // A size an earlier attempt brought is the one every attempt must
    // report: a damaged reply frame loses nothing then.
    bool size_known = assembly_size() >= 0;
    bool in_step = close_reply_pair(size_known ? reply_fields::unused : reply_fields::used);
    if (in_step && !reply_good()) *file_size = static_cast<int>(assembly_size());
    return in_step;
}

bool release_file() {
    send_forgetf(current_handle);
    commit_held_picture();  // while the camera answers
    read_reply_frame();
    dump_frame();
    std::printf("\nforgetsect n=%d\n", counts.n);
    std::fflush(stdout);
    read_closing_frame();
    dump_frame();
    std::printf("\nforgetsect n=%d\n", counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::unused);
}

enum class file_step {
    done,     // the file's outcome is recorded
    failed,   // this attempt failed; another may do better
    stopped,  // no further attempt can help (the disk); recorded
};

// Why the last failed attempt of a file failed, for its outcome.
const char* failure_reason = "";
bool replies_damaged = false;

file_step fail(const char* reason, bool damaged) {
    failure_reason = reason;
    replies_damaged = damaged;
    return file_step::failed;
}

// The last attempt failed at the open or the size exchange, before the
// picture's data.
bool failed_before_data = false;

bool timed_out_last() { return last_frame == frame_state::timed_out || last_frame == frame_state::cut; }

void record_size_zero() {
    picture_outcome outcome;
    outcome.kind = outcome_kind::size_zero;
    outcome.camera_path = file_path;
    record_outcome(outcome);
}

// The release that ends a file's attempt, repeated on its own until it
// comes in step.
void release_this_file() { repeat_reply_unit(file_path, repeated_unit::picture_release, release_file); }

// The steps of a file's attempt, for where it failed.
enum class picture_step { open = 1, size, data };

// One attempt at a file: open, prepare, download (or list), release.  With
// --list a file is opened, prepared and released as one of size 0 would be,
// and only listed.  A failure is noted in `attempts` before the release.
file_step file_attempt(unit_attempts& attempts) {
    failed_before_data = true;
    if (!open_file()) {
        note_failure(attempts, static_cast<int>(picture_step::open));
        bool handle = reply_good();
        file_step step =
            fail(timed_out_last() ? "the camera stopped answering" : "damaged answers", !timed_out_last());
        if (handle) release_this_file();
        return step;
    }
    int file_size = 0;
    if (!prepare_file(&file_size)) {
        note_failure(attempts, static_cast<int>(picture_step::size));
        file_step step =
            fail(timed_out_last() ? "no answer to its size request" : "damaged answers", !timed_out_last());
        release_this_file();
        return step;
    }
    failed_before_data = false;
    // The size must be the same in every attempt: a size of 0 or less
    // after a picture's first attempt is a damaged answer too, not a file
    // that has nothing to fetch.
    if (!assembly_size_matches(file_size)) {
        std::printf("\nThe size %d differs from the first attempt's %lld", file_size, assembly_size());
        std::fflush(stdout);
        release_this_file();
        return fail("its size changed between attempts", true);
    }
    if (file_size <= 0 || options.list) {
        if (file_size > 0)
            list_file(file_path, file_size);
        else
            record_size_zero();
        release_this_file();
        return file_step::done;
    }
    download_end end = do_download(current_handle, file_size);
    if (end == download_end::not_whole) note_failure(attempts, static_cast<int>(picture_step::data));
    release_this_file();
    if (end == download_end::not_whole)
        return download_timed_out() ? fail("the camera stopped answering", false)
                                    : fail("damaged answers", true);
    return end == download_end::stopped ? file_step::stopped : file_step::done;
}

void announce_attempt(int attempt) {
    int to_go = assembly_size() > 0 ? assembly_frames_to_go() : -1;
    if (to_go >= 0)
        std::printf("\nAttempt %d of %s, %d frames to go", attempt, file_path, to_go);
    else
        std::printf("\nAttempt %d of %s", attempt, file_path);
    std::fflush(stdout);
    view_picture_attempt(file_path, attempt, assembly_whole_bytes(), assembly_size(), to_go);
}

// What a failed attempt showed of the picture; `before`: the bytes whole
// before it.
attempt_yield yield_of_attempt(long long before) {
    if (assembly_whole_bytes() > before) return attempt_yield::something;
    return failed_before_data ? attempt_yield::before_data : attempt_yield::nothing;
}

// A file, tried until its outcome is known.  Frames that came good in any
// attempt are kept; an attempt that repairs frames begins the row that
// --retries bounds anew, and one that failed before the data brought
// nothing new (driver/session/patience.h).
void file_sequence() {
    assembly_begin();
    download_begin_picture();
    unit_attempts attempts;
    attempt_yield last = attempt_yield::nothing;
    while (begin_attempt(attempts, last)) {
        if (attempts.made > 1) announce_attempt(attempts.made);
        long long before = assembly_whole_bytes();
        file_step step = file_attempt(attempts);
        if (step != file_step::failed) {
            release_late_files();
            return;
        }
        last = yield_of_attempt(before);
    }
    release_late_files();
    if (exchanges_ended()) {
        // Said once with the rest that was not fetched; nothing of it is kept.
        if (assembly_file_open()) output_discard();
        note_picture_not_fetched(file_path);
        return;
    }
    give_up_picture(failure_reason, replies_damaged);
    stop_picture_settled();
}

// The characters of a name that go into a path.  Formatting no more than
// these keeps a name without NUL (up to the rest of the listing) cheap.
int kept_length(const entry_name& name) {
    return name.length < name_characters ? name.length : name_characters;
}

// Entry `index` of a listing, when it arrived and is not a deleted entry.
bool visit(const unsigned char* listing, int length, int index, entry_name* name) {
    return find_entry_name(listing, length, index, name) &&
           static_cast<unsigned char>(name->text[0]) != skip_marker;
}

// A picture that --pick does not name: never opened on the camera.
void leave_out_unopened() {
    std::printf("\nFile %s is not named by --pick - not opened", file_path);
    std::fflush(stdout);
    picture_outcome outcome;
    outcome.kind = outcome_kind::left_out;
    outcome.camera_path = file_path;
    outcome.reason = "not named by --pick";
    record_outcome(outcome);
}

// The walk's filters: a path with "AUT" in it is a picture, one with
// "CTG_" a picture folder.
bool names_a_picture(const char* camera_path) { return std::strstr(camera_path, "AUT") != nullptr; }
bool names_a_picture_folder(const char* camera_path) { return std::strstr(camera_path, "CTG_") != nullptr; }

void file_loop() {
    for (int j = first_visited_entry; j < entry_count(dirent2); ++j) {
        entry_name name{};
        if (!visit(dirent2, dirent2_length, j, &name)) continue;
        std::memcpy(file_path, folder_path, sizeof file_path);
        size_t end = std::strlen(file_path);
        std::snprintf(file_path + end, file_name_bound, "\\%.*s", kept_length(name), name.text);
        if (exchanges_ended()) {
            if (names_a_picture(file_path)) note_picture_not_fetched(file_path);
            continue;
        }
        std::printf("\n filename %s", file_path);
        std::fflush(stdout);
        if (!names_a_picture(file_path)) {
            view_passed_over(passed_over_kind::not_a_picture);
            continue;
        }
        if (!choice_takes_picture(file_path + end + 1)) {
            leave_out_unopened();
            continue;
        }
        file_sequence();
    }
}

void folder_sequence() {
    view_walking(folder_path);
    bool listed = fetch_listing(folder_path, sub_folder_steps);
    release_late_folders();
    if (!listed) {
        note_folder_not_listed(folder_path);
        choice_numbers_lost();
        return;
    }
    std::printf("\n%d files to dl", entry_count(dirent2));
    std::fflush(stdout);
    file_loop();
}

}  // namespace

void walk() {
    std::printf("\ndirent = %d", entry_count(dirent) - 2);
    for (int i = first_visited_entry; i < entry_count(dirent); ++i) {
        entry_name name{};
        if (!visit(dirent, dirent_length, i, &name)) continue;
        std::snprintf(folder_path, folder_path_bound, "%s\\%.*s", root_folder, kept_length(name), name.text);
        if (exchanges_ended()) {
            if (names_a_picture_folder(folder_path)) note_folder_not_fetched(folder_path);
            continue;
        }
        std::printf("\n dir %s %d", folder_path, i);
        if (!names_a_picture_folder(folder_path)) {
            view_passed_over(passed_over_kind::not_a_picture_folder);
            continue;
        }
        folder_sequence();
    }
    choice_walk_finished();
    record_choice_names_nothing();
}

void release_open_folder() { release_folder(); }
void release_open_file() { release_file(); }
