// SPDX-License-Identifier: MIT

#include "protocol/listing.h"

#include <cstdio>
#include <cstring>

#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"
#include "protocol/requests.h"

unsigned char dirent[listing_size];
unsigned char dirent2[listing_size];
int dirent_length;
int dirent2_length;

namespace {
bool last_listing_whole = false;
}  // namespace

namespace {

// Copies `size` bytes of the frame in `raw_data` from `from` into the
// listing at `at`; what lies past the buffer's end is dropped.  Returns the
// number stored.
int store(unsigned char* listing, int at, int from, int size) {
    if (size <= 0 || at >= listing_size) return 0;
    if (size > listing_size - at) size = listing_size - at;
    std::memcpy(listing + at, raw_data + from, static_cast<size_t>(size));
    return size;
}

void print_length_line(int collected) {
    std::printf("\nlen = %d packet= %d", collected, raw_data[0]);
    std::fflush(stdout);
}

int read_and_dump() {
    int got = read_frame();
    dump_frame();
    return got;
}
}  // namespace

namespace {
// A damaged frame after the first: the listing is not whole, and what is
// left of the answer is read to its end.
bool frame_unusable() {
    if (last_frame == frame_state::good) return false;
    if (last_frame == frame_state::damaged) read_to_answer_end();
    return true;
}

// The first frame, of whatever type: unusable when it cannot begin the
// listing (damaged, the camera's acknowledgement in its place, or perhaps
// the late answer to an earlier request); what is left of such an answer is
// read to its end.
bool first_frame_unusable() {
    bool begins = last_frame_begins_answer(listing_header);
    if (begins && !answer_unclaimed()) return false;
    if (begins || last_frame == frame_state::damaged) read_to_answer_end();
    return true;
}
}  // namespace

int getdir(unsigned char* listing) {
    last_listing_whole = false;
    if (read_and_dump() == 0 || first_frame_unusable()) return 0;
    int collected =
        store(listing, 0, body_start + listing_header, bounded_body_length(raw_data) - listing_header);
    if (read_and_dump() == 0) return collected;
    print_length_line(collected);
    while (!last_frame_ends_answer()) {
        if (frame_unusable()) return collected;
        collected += store(listing, collected, body_start, bounded_body_length(raw_data));
        print_length_line(collected);
        if (read_and_dump() == 0) return collected;
    }
    last_listing_whole = true;
    answer_in_step();
    return collected;
}

bool listing_whole() { return last_listing_whole; }

bool listing_decides_walk(const unsigned char* listing, int length) {
    if (length < 1) return false;
    for (int index = first_visited_entry; index < entry_count(listing); ++index) {
        entry_name name{};
        if (!find_entry_name(listing, length, index, &name)) return false;
        // A name cut by the end of what came may go on in what did not.
        bool nul_held = name.text + name.length < reinterpret_cast<const char*>(listing) + length;
        if (static_cast<unsigned char>(name.text[0]) != skip_marker && !nul_held &&
            name.length < name_characters)
            return false;
    }
    return true;
}

bool find_entry_name(const unsigned char* listing, int length, int index, entry_name* name) {
    int at = entry_stride * index + entry_name_at;
    if (at >= length) return false;
    const auto* text = reinterpret_cast<const char*>(listing + at);
    const void* nul = std::memchr(text, 0, static_cast<size_t>(length - at));
    name->text = text;
    name->length = nul ? static_cast<int>(static_cast<const char*>(nul) - text) : length - at;
    return true;
}
