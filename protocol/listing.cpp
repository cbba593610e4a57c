// SPDX-License-Identifier: MIT

#include "protocol/listing.h"

#include <cstdio>
#include <cstring>

#include "link/frame.h"

unsigned char dirent[listing_size];
unsigned char dirent2[listing_size];
int dirent_length;
int dirent2_length;

namespace {
constexpr int listing_header = 20;  // body bytes of the first frame that are not listing data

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

int getdir(unsigned char* listing) {
    if (read_and_dump() == 0) return 0;
    int collected =
        store(listing, 0, body_start + listing_header, bounded_body_length(raw_data) - listing_header);
    if (read_and_dump() == 0) return collected;
    print_length_line(collected);
    while (raw_data[2] != type_ack) {
        collected += store(listing, collected, body_start, bounded_body_length(raw_data));
        print_length_line(collected);
        if (read_and_dump() == 0) return collected;
    }
    return collected;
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
