// SPDX-License-Identifier: MIT

#include "driver/walk.h"

#include <cstdio>
#include <cstring>

#include "driver/camera_list.h"
#include "driver/download.h"
#include "driver/options.h"
#include "driver/sequence.h"
#include "driver/view.h"
#include "link/frame.h"
#include "protocol/listing.h"

char folder_path[path_buffer];
char file_path[path_buffer];

namespace {

frame_counts counts;

void read_reply_frame() { counts.n = read_frame(); }
void read_closing_frame() { counts.total = counts.n + read_frame(); }

void open_folder() {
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
    send_ack();
}

void prepare_folder() {
    send_prepdirdl(current_handle);
    read_reply_frame();
    std::printf("\nprepdirdl n=%d", counts.n);
    std::fflush(stdout);
    read_closing_frame();
    std::printf("\nnprepdirdl n=%d", counts.total);
    std::fflush(stdout);
    send_ack();
}

void list_folder() {
    send_dirdl(current_handle);
    dirent2_length = getdir(dirent2);
    send_ack();
}

void release_folder() {
    send_forgetd(current_handle);
    read_reply_frame();
    std::printf("\nforgetdir n=%d", counts.n);
    std::fflush(stdout);
    read_closing_frame();
    std::printf("\n forgetdir n=%d", counts.total);
    std::fflush(stdout);
    send_ack();
}

void open_file() {
    send_nameforfile(file_path);
    read_reply_frame();
    std::printf("\nnameforfile %s n=%d\n", file_path, counts.n);
    std::fflush(stdout);
    take_handle(current_handle);
    read_closing_frame();
    std::printf("\nnameforfile %s n=%d\n", file_path, counts.total);
    std::fflush(stdout);
    send_ack();
}

int prepare_file() {
    send_prepfdl(current_handle);
    read_reply_frame();
    dump_frame();
    std::printf("\nprepfldl n=%d\n", counts.n);
    std::fflush(stdout);
    int file_size = reply_file_size();
    read_closing_frame();
    dump_frame();
    std::printf("\nprepfldl n=%d\n", counts.total);
    std::fflush(stdout);
    send_ack();
    return file_size;
}

void release_file() {
    send_forgetf(current_handle);
    read_reply_frame();
    dump_frame();
    std::printf("\nforgetsect n=%d\n", counts.n);
    std::fflush(stdout);
    read_closing_frame();
    dump_frame();
    std::printf("\nforgetsect n=%d\n", counts.total);
    std::fflush(stdout);
    send_ack();
}

// With --list a file is opened, prepared and released as one of size 0
// would be, and only listed.  A size reply that never came leaves a size of
// 0 or less from whatever was in the frame buffer: that file is not
// fetched, yet it is no file of size 0 either.
void file_sequence() {
    open_file();
    int file_size = prepare_file();
    bool size_answered = counts.n > 0;
    if (file_size > 0 && options.list)
        list_file(file_path, file_size);
    else if (file_size > 0)
        do_download(current_handle, file_size);
    else if (!size_answered)
        size_unanswered(file_path);
    else
        empty_file_skipped(file_path);
    release_file();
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

void file_loop() {
    for (int j = first_visited_entry; j < entry_count(dirent2); ++j) {
        entry_name name{};
        if (!visit(dirent2, dirent2_length, j, &name)) continue;
        std::memcpy(file_path, folder_path, sizeof file_path);
        size_t end = std::strlen(file_path);
        std::snprintf(file_path + end, file_name_bound, "\\%.*s", kept_length(name), name.text);
        std::printf("\n filename %s", file_path);
        std::fflush(stdout);
        if (std::strstr(file_path, "AUT") == nullptr) continue;
        file_sequence();
    }
}

void folder_sequence() {
    view_walking(folder_path);
    open_folder();
    prepare_folder();
    list_folder();
    release_folder();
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
        std::printf("\n dir %s %d", folder_path, i);
        if (std::strstr(folder_path, "CTG_") == nullptr) continue;
        folder_sequence();
    }
}

void release_open_folder() { release_folder(); }
void release_open_file() { release_file(); }
