// SPDX-License-Identifier: MIT
// How the camera reckons its frames' check sums, as its frames show it.
// Nothing promises that a camera reckons them as the program does; a
// camera that reckons them another way would have every frame taken for
// damaged.  One frame intact shows that it reckons them as the program
// does: a wrong CRC matches by chance once in 65,536.  Another way shows
// itself in two frames of different content that one way explains: frames
// are always 300 bytes and the CRC always covers the same 296, so for one
// polynomial and bit order another initial value or final xor puts the
// received CRC the same constant away from the one reckoned from zero,
// whatever the frames hold, while noise puts it anywhere.  Two frames are
// not yet proof (a fault that flips the same CRC bits twice looks alike):
// the next frame decides, checking that way (proven) or intact (the
// program's way after all).
#pragma once

enum class camera_check_sums {
    unknown,  // no frame has shown it yet
    ours,     // a frame came intact
    likely,   // two frames agree on another way; the next one decides
    its_own,  // that way: its frames are checked that way from then on
};

camera_check_sums camera_check_sum_way();

// A frame the camera sent, read in step (where a frame begins): evidence
// of how the camera reckons.
void note_camera_frame(const unsigned char* frame);

// Whether a frame read counts as good.  While the camera's way is unknown
// it is intact; once a session relies on the camera's check sums
// (rely_on_camera_check_sums), a frame that fails while the way is still
// unknown is taken as it stands, the next 300 bytes as the next frame, as
// a reader that checks nothing takes it.  Once the way is known it is the
// CRC that way: intact for the program's own; the CRC alone, its markers
// not examined, for another (what the markers would show, the CRC shows
// once in 65,536 times more).
bool camera_frame_good(const unsigned char* frame);

// From the greeting's end on: frames that fail while the way is unknown are
// taken as they stand.  `note` tells the user, once, that the camera's
// check sums cannot be verified, or which way it reckons them.
void rely_on_camera_check_sums(void (*note)(const char* format, ...));

// How far the CRC the camera puts in a frame is from the program's own for
// the same bytes, in the program's polynomial and bit order: 0 while the
// camera is not known to reckon another way; -1 when it reckons in another
// polynomial or byte order, where no single flipped bit can be told.
long camera_check_sum_offset();

// Back to knowing nothing, relying on nothing (for tests).
void forget_camera_check_sums();
