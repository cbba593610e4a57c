// SPDX-License-Identifier: MIT

#include "driver/session/sequence.h"

#include <cstdio>
#include <cstring>

#include "driver/cli/view.h"
#include "driver/session/attempts.h"
#include "driver/session/camera_paths.h"
#include "driver/session/reply_pair.h"
#include "driver/session/session_end.h"
#include "driver/session/walk.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"
#include "protocol/listing.h"

namespace {

// The step total, kept until the next step's first frame is read: the
// listing step prints the one of the step before it.
frame_counts counts;

// Pushes the text out at once, so the trace shows how far a step has got while a read still waits
// for the camera.
void flushed(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool identify() {
    std::fflush(stdout);
    flushed("\nSendUnknown");
    send_unknown1();
    read_reply(counts);
    // Exactly the bytes that came go out unformatted, none after a time-out (n = 0). This must
    // precede read_reply_end, which reads the next frame into raw_data.
    std::fwrite(raw_data, 1, static_cast<size_t>(counts.n), stdout);
    std::fflush(stdout);
    std::printf("\nUnknown  n=%d\n", counts.n);
    std::fflush(stdout);
    read_reply_end(counts);
    dump_frame();
    std::printf("\nUnknown  n=%d\n", counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::unused);
}

// The disk query and the disk selection trace alike: the reply frame is
// dumped, the acknowledgement frame is not.
bool disk_step(const char* announce, void (*request)(), const char* count_line) {
    flushed(announce);
    request();
    read_reply(counts);
    dump_frame();
    // `count_line` is itself the format, so it must take exactly one int: first n, then n + m.
    std::printf(count_line, counts.n);
    read_reply_end(counts);
    std::printf(count_line, counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::unused);
}

bool query_disk() { return disk_step("\nSendGetdisk", send_getdisk, "\nGetDisk  n=%d\n"); }
bool select_disk() { return disk_step("\nSendUsedisk", send_usedisk, "\nUsedisk  n=%d\n"); }

void release_late_root_folders();

bool open_root_folder() {
    // Must come before this open's own reply is read: each release puts a late reply's handle into
    // current_handle, which would overwrite the new one.
    release_late_root_folders();
    send_namefordir(root_folder);
    flushed("\nSendREMOVABLE_1:\\DC97");
    read_reply(counts);
    dump_frame();
    // Taken while raw_data still holds the reply, before the acknowledgement is read. This line
    // runs for a bad reply too; root_opened tells whether the reply was good.
    take_handle(current_handle);
    print_handle("\nsectors =");
    std::printf("\nRemovable  n=%d\n", counts.n);
    std::fflush(stdout);
    read_reply_end(counts);
    dump_frame();
    std::printf("\nRemovable  n=%d\n", counts.total);
    std::fflush(stdout);
    // The handle is needed, so a damaged reply does not pass here even when the camera
    // acknowledged it; the later steps pass `unused` and accept that case.
    return close_reply_pair(reply_fields::used);
}

bool prepare_root_folder() {
    flushed("\nSendprepdir");
    send_prepdirdl(current_handle);
    read_reply(counts);
    dump_frame();
    std::printf("\nPrepdir  n=%d\n", counts.n);
    read_reply_end(counts);
    dump_frame();
    std::printf("\nPrepdir  n=%d\n", counts.total);
    return close_reply_pair(reply_fields::unused);
}

bool list_root_folder() {
    flushed("\nSenddirdl");
    send_dirdl(current_handle);
    flushed("\nGetting dir");
    std::printf("\nDirData  n=%d\n", counts.total);
    dirent_length = getdir(dirent);
    flushed("\nGot dir");
    send_ack();
    // The acknowledgement goes out whether or not the listing is whole; only listing_whole decides
    // the step's result.
    return listing_whole();
}

// Works on whatever current_handle holds, so it serves both the normal release and
// release_late_opened, which sets the handle first.
bool release_root_folder() {
    flushed("\nSendforgetd");
    send_forgetd(current_handle);
    read_reply(counts);
    dump_frame();
    std::printf("\nForget n=%d", counts.n);
    read_reply_end(counts);
    std::printf("\nForget n=%d", counts.total);
    std::fflush(stdout);
    return close_reply_pair(reply_fields::unused);
}

// Speaks of the latest reply pair, so ask before another read_reply resets it. It can be true
// although the open returned false: a good reply followed by a wrong second frame still gave a
// handle.
bool root_opened() { return reply_good(); }

void release_late_root_folders() {
    release_late_opened(namefordir_str[command_at], root_folder, repeated_unit::folder_release,
                        release_root_folder);
}

// Filled by position. The length goes in by address because list_root_folder sets it only when it
// runs.
const folder_steps root_steps = {open_root_folder,    prepare_root_folder, list_root_folder,
                                 release_root_folder, root_opened,         dirent,
                                 &dirent_length};

}  // namespace

void run_main_sequence() {
    view_phase("identifying the camera");
    // The content of these replies is not used: a pair that never comes in
    // step costs its attempts, not the run.
    repeat_reply_unit("the identification", repeated_unit::identification, identify);
    repeat_reply_unit("the disk query", repeated_unit::disk_query, query_disk);
    repeat_reply_unit("the disk selection", repeated_unit::disk_selection, select_disk);
    view_phase("listing the picture folder");
    bool listed = fetch_listing(root_folder, root_steps);
    // Stands before the check, so that folders opened by late replies are released after a failed
    // listing too.
    release_late_root_folders();
    if (!listed) {
        note_folder_not_listed(root_folder);
        return;
    }
    walk();
}
