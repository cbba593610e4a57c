// SPDX-License-Identifier: MIT

#include "driver/sequence.h"

#include <cstdio>

#include "driver/attempts.h"
#include "driver/outcome.h"
#include "driver/view.h"
#include "driver/walk.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "protocol/listing.h"

const char root_folder[] = "REMOVABLE_1:\\DC97";
unsigned char current_handle[handle_size];

namespace {

// The step total, kept until the next step's first frame is read: the
// listing step prints the one of the step before it.
frame_counts counts;
bool reply_came_good = false;
bool pair_in_step = false;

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

bool open_root_folder() {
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

const folder_steps root_steps = {open_root_folder, prepare_root_folder, list_root_folder, release_root_folder,
                                 root_opened};

}  // namespace

void read_reply(frame_counts& c) {
    c.n = read_frame();
    reply_came_good = last_frame == frame_state::good && raw_data[2] != type_ack;
    pair_in_step = reply_came_good;
}

void read_reply_end(frame_counts& c) {
    c.total = c.n + read_frame();
    pair_in_step = pair_in_step && last_frame_ends_answer();
}

bool reply_good() { return reply_came_good; }

bool close_reply_pair() {
    bool ack_damaged = reply_came_good && last_frame == frame_state::damaged;
    bool more_may_come =
        last_frame == frame_state::damaged || (last_frame == frame_state::good && raw_data[2] != type_ack);
    if (!pair_in_step && more_may_come) {
        answer_end end = read_to_answer_close(nullptr);
        // A good reply, then one damaged frame and a quiet line: the damaged
        // frame was the closing acknowledgement, and the camera waits for
        // the program's, as after any answer.
        if (ack_damaged && end.how == answer_close::damaged_close && end.good_frames == 0 &&
            frames_passed_over(end.passed_over_last) == 1)
            pair_in_step = true;
    }
    send_ack();
    // Frames came, but not this request's answer: that may still be on its
    // way, and must not be taken for the next one's.
    if (!pair_in_step && last_frame != frame_state::timed_out) let_line_go_quiet();
    return pair_in_step;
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
    if (!fetch_listing(root_folder, root_steps)) {
        record_folder_not_listed(root_folder);
        return;
    }
    walk();
}
