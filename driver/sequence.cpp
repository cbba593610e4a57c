// SPDX-License-Identifier: MIT

#include "driver/sequence.h"

#include <cstdio>

#include "driver/view.h"
#include "driver/walk.h"
#include "link/frame.h"
#include "protocol/listing.h"

const char root_folder[] = "REMOVABLE_1:\\DC97";
unsigned char current_handle[handle_size];

namespace {

// The step total, kept until the next step's first frame is read: the
// listing step prints the one of the step before it.
frame_counts counts;

void flushed(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void identify() {
    std::fflush(stdout);
    flushed("\nSendUnknown");
    send_unknown1();
    counts.n = read_frame();
    std::fwrite(raw_data, 1, static_cast<size_t>(counts.n), stdout);
    std::fflush(stdout);
    std::printf("\nUnknown  n=%d\n", counts.n);
    std::fflush(stdout);
    counts.total = counts.n + read_frame();
    dump_frame();
    std::printf("\nUnknown  n=%d\n", counts.total);
    std::fflush(stdout);
    send_ack();
}

// The disk query and the disk selection trace alike: the reply frame is
// dumped, the acknowledgement frame is not.
void disk_step(const char* announce, void (*request)(), const char* count_line) {
    flushed(announce);
    request();
    counts.n = read_frame();
    dump_frame();
    std::printf(count_line, counts.n);
    counts.total = counts.n + read_frame();
    std::printf(count_line, counts.total);
    std::fflush(stdout);
    send_ack();
}

void open_root_folder() {
    send_namefordir(root_folder);
    flushed("\nSendREMOVABLE_1:\\DC97");
    counts.n = read_frame();
    dump_frame();
    take_handle(current_handle);
    print_handle("\nsectors =");
    std::printf("\nRemovable  n=%d\n", counts.n);
    std::fflush(stdout);
    counts.total = counts.n + read_frame();
    dump_frame();
    std::printf("\nRemovable  n=%d\n", counts.total);
    std::fflush(stdout);
    send_ack();
}

void prepare_root_folder() {
    flushed("\nSendprepdir");
    send_prepdirdl(current_handle);
    counts.n = read_frame();
    dump_frame();
    std::printf("\nPrepdir  n=%d\n", counts.n);
    counts.total = counts.n + read_frame();
    dump_frame();
    std::printf("\nPrepdir  n=%d\n", counts.total);
    send_ack();
}

void list_root_folder() {
    flushed("\nSenddirdl");
    send_dirdl(current_handle);
    flushed("\nGetting dir");
    std::printf("\nDirData  n=%d\n", counts.total);
    dirent_length = getdir(dirent);
    flushed("\nGot dir");
    send_ack();
}

void release_root_folder() {
    flushed("\nSendforgetd");
    send_forgetd(current_handle);
    counts.n = read_frame();
    dump_frame();
    std::printf("\nForget n=%d", counts.n);
    counts.total = counts.n + read_frame();
    std::printf("\nForget n=%d", counts.total);
    std::fflush(stdout);
    send_ack();
}

}  // namespace

void print_handle(const char* label) {
    std::printf("%s %d %d %d %d", label, static_cast<signed char>(current_handle[0]),
                static_cast<signed char>(current_handle[1]), static_cast<signed char>(current_handle[2]),
                static_cast<signed char>(current_handle[3]));
}

void run_main_sequence() {
    view_phase("identifying the camera");
    identify();
    disk_step("\nSendGetdisk", send_getdisk, "\nGetDisk  n=%d\n");
    disk_step("\nSendUsedisk", send_usedisk, "\nUsedisk  n=%d\n");
    view_phase("listing the picture folder");
    open_root_folder();
    prepare_root_folder();
    list_root_folder();
    release_root_folder();
    walk();
}
