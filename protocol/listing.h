// SPDX-License-Identifier: MIT
// Folder listings: collecting one from its run of frames, and reading its
// entries.
#pragma once

constexpr int listing_size = 30000;
constexpr int entry_stride = 21;
constexpr int entry_name_at = 11;
constexpr int first_visited_entry = 2;
constexpr unsigned char skip_marker = 0xE5;
// The characters of an entry name that a walk keeps, for a folder or file
// path.
constexpr int name_characters = 12;

// The root picture folder's listing and the current sub-folder's.
extern unsigned char dirent[listing_size];
extern unsigned char dirent2[listing_size];

// What the last transfer into each buffer stored from offset 0 on.  Bytes
// behind it are not this listing's.
extern int dirent_length;
extern int dirent2_length;

// Collects one listing into `listing` (dirent or dirent2) and returns the
// number of bytes stored.  The first frame is data whatever its type; from
// the second on, the camera's closing frame (type 3) ends the listing.  Ends
// too at the first read that times out, or at the first damaged frame (the
// rest of the answer is then read and dropped).
int getdir(unsigned char* listing);

// Whether the last listing came whole: every frame good, and the camera's
// acknowledgement frame at its end.  Only such a listing is used.
bool listing_whole();

// Whether the first `length` bytes of a listing hold everything a walk
// reads of it: the entry count, and of each entry visited the first byte of
// its name, and unless that is the skip marker the name up to its NUL or its
// kept characters.  Then bytes that follow them change nothing the walk
// does, and such a listing serves although its later frames came damaged.
bool listing_decides_walk(const unsigned char* listing, int length);

// The number of entries a listing claims (byte 0).
inline int entry_count(const unsigned char* listing) { return listing[0]; }

// Entry `index`'s name: its first byte and its length up to the NUL, bounded
// by what arrived (`length` bytes).  False when the name begins at or past
// the end of what arrived.
struct entry_name {
    const char* text;
    int length;
};
bool find_entry_name(const unsigned char* listing, int length, int index, entry_name* name);
