// SPDX-License-Identifier: MIT

#include "driver/sequence.h"

#include <cstdio>
#include <cstring>

#include "driver/attempts.h"
#include "driver/outcome.h"
#include "driver/view.h"
#include "driver/walk.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"
#include "protocol/listing.h"

const char root_folder[] = "REMOVABLE_1:\\DC97";
unsigned char current_handle[handle_size];

namespace {

// The step total, kept until the next step's first frame is read: the
// listing step prints the one of the step before it.
frame_counts counts;
bool reply_came_good = false;
bool pair_in_step = false;
// The reply frame, kept for when the pair turns out whole but not usable:
// then it is a late reply, whose handle is an object the camera opened.
unsigned char reply_frame[frame_size];
// The reply came only in the acknowledgement's read, its own having timed
// out: late.
bool reply_in_second_read = false;

void flushed(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool identify() {
    std::fflush(stdout);
    flushed("\nSendUnknown");
    send_unknown1();
    read_reply(counts);
    std::fwrite(raw_data, 1, static_cast<size_t>(counts.n), stdout);
    std::fflush(stdout);
    std::printf("\nUnknown  n=%d\n", counts.n);
    std::fflush(stdout);
    read_reply_end(counts);
    dump_frame();
    std::printf("\nUnknown  n=%d\n", counts.total);
    std::fflush(stdout);
    return close_reply_pair();
}

// The disk query and the disk selection trace alike: the reply frame is
// dumped, the acknowledgement frame is not.
bool disk_step(const char* announce, void (*request)(), const char* count_line) {
    flushed(announce);
    request();
    read_reply(counts);
    dump_frame();
    std::printf(count_line, counts.n);
    read_reply_end(counts);
    std::printf(count_line, counts.total);
    std::fflush(stdout);
    return close_reply_pair();
}

bool query_disk() { return disk_step("\nSendGetdisk", send_getdisk, "\nGetDisk  n=%d\n"); }
bool select_disk() { return disk_step("\nSendUsedisk", send_usedisk, "\nUsedisk  n=%d\n"); }

void release_late_root_folders();

bool open_root_folder() {
    release_late_root_folders();
    send_namefordir(root_folder);
    flushed("\nSendREMOVABLE_1:\\DC97");
    read_reply(counts);
    dump_frame();
    take_handle(current_handle);
    print_handle("\nsectors =");
    std::printf("\nRemovable  n=%d\n", counts.n);
    std::fflush(stdout);
    read_reply_end(counts);
    dump_frame();
    std::printf("\nRemovable  n=%d\n", counts.total);
    std::fflush(stdout);
    return close_reply_pair();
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
    return close_reply_pair();
}

bool list_root_folder() {
    flushed("\nSenddirdl");
    send_dirdl(current_handle);
    flushed("\nGetting dir");
    std::printf("\nDirData  n=%d\n", counts.total);
    dirent_length = getdir(dirent);
    flushed("\nGot dir");
    send_ack();
    return listing_whole();
}

bool release_root_folder() {
    flushed("\nSendforgetd");
    send_forgetd(current_handle);
    read_reply(counts);
    dump_frame();
    std::printf("\nForget n=%d", counts.n);
    read_reply_end(counts);
    std::printf("\nForget n=%d", counts.total);
    std::fflush(stdout);
    return close_reply_pair();
}

bool root_opened() { return reply_good(); }

void release_late_root_folders() {
    release_late_opened(namefordir_str[command_at], root_folder, repeated_unit::folder_release,
                        release_root_folder);
}

const folder_steps root_steps = {open_root_folder,    prepare_root_folder, list_root_folder,
                                 release_root_folder, root_opened,         dirent,
                                 &dirent_length};

}  // namespace

void read_reply(frame_counts& c) {
    c.n = read_frame();
    reply_came_good = last_frame == frame_state::good && raw_data[2] != type_ack;
    pair_in_step = reply_came_good;
    reply_in_second_read = false;
    if (reply_came_good) std::memcpy(reply_frame, raw_data, frame_size);
}

void read_reply_end(frame_counts& c) {
    bool reply_timed_out = c.n == 0;
    c.total = c.n + read_frame();
    if (reply_timed_out && last_frame == frame_state::good && raw_data[2] != type_ack) {
        reply_in_second_read = true;
        std::memcpy(reply_frame, raw_data, frame_size);
    }
    pair_in_step = pair_in_step && last_frame_ends_answer();
}

bool reply_good() { return reply_came_good; }

bool close_reply_pair() {
    bool ack_damaged = reply_came_good && last_frame == frame_state::damaged;
    bool more_may_come =
        last_frame == frame_state::damaged || (last_frame == frame_state::good && raw_data[2] != type_ack);
    bool whole = pair_in_step;
    if (!pair_in_step && more_may_come) {
        answer_end end = read_to_answer_close(nullptr);
        // A good reply, then one damaged frame and a quiet line: the damaged
        // frame was the closing acknowledgement, and the camera waits for
        // the program's, as after any answer.
        if (ack_damaged && end.how == answer_close::damaged_close && end.good_frames == 0 &&
            frames_passed_over(end.passed_over_last) == 1)
            pair_in_step = true;
        whole = reply_in_second_read && end.how == answer_close::acknowledged && end.good_frames == 0;
    }
    // A late answer that may be the one to the request before: nothing of
    // it is used.
    if (answer_unclaimed()) {
        pair_in_step = false;
        reply_came_good = false;
    }
    if (whole && !pair_in_step) note_late_reply(reply_frame);
    send_ack();
    if (pair_in_step) answer_in_step();
    // Frames came, but not this request's answer: that may still be on its
    // way, and must not be taken for the next one's.
    if (!pair_in_step && last_frame != frame_state::timed_out) let_line_go_quiet();
    return pair_in_step;
}

void release_late_opened(unsigned char open_command, const char* what, repeated_unit unit,
                         bool (*release)()) {
    unsigned char reply[frame_size];
    // Each release may bring more late replies; never more than the reader
    // keeps, twice over.
    for (int released = 0; released < 16 && next_late_reply(open_command, reply); ++released) {
        take_handle_from(reply, current_handle);
        repeat_reply_unit(what, unit, release);
    }
}

void print_handle(const char* label) {
    std::printf("%s %d %d %d %d", label, static_cast<signed char>(current_handle[0]),
                static_cast<signed char>(current_handle[1]), static_cast<signed char>(current_handle[2]),
                static_cast<signed char>(current_handle[3]));
}

void run_main_sequence() {
    view_phase("identifying the camera");
    // The content of these replies is not used: a pair that never comes in
    // step costs its attempts, not the run.
    repeat_reply_unit("the identification", repeated_unit::identification, identify);
    repeat_reply_unit("the disk query", repeated_unit::disk_query, query_disk);
    repeat_reply_unit("the disk selection", repeated_unit::disk_selection, select_disk);
    view_phase("listing the picture folder");
    bool listed = fetch_listing(root_folder, root_steps);
    release_late_root_folders();
    if (!listed) {
        record_folder_not_listed(root_folder);
        return;
    }
    walk();
}
