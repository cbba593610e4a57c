// SPDX-License-Identifier: MIT
// The good frames of a chunk answer that came after a damaged one.  Frames
// carry no offset: what places them is the order in which they come, their
// body lengths, the count of frames the damage took (from the bytes the
// reader passed over) and the chunk's end.
#pragma once

#include "link/checked_reader.h"

// A damaged frame at `reached` (where the good frames before it end) of the
// chunk that ends at `end`; `first_frame` when it was the chunk's first;
// `frames_full` when every good frame before it was full.
void damaged_answer_begin(long long reached, long long end, bool first_frame, bool frames_full);

// The good frame in `raw_data`, after `passed_over_before` bytes passed over
// as damaged: read_to_answer_close's report of each frame.
void damaged_answer_note(long long passed_over_before);

// Places the noted frames once the answer has ended as `close` tells:
// - every frame, when the damaged frames counted at their full size and the
//   good ones fill the chunk exactly, and either the camera's chunk answers
//   were seen to carry what was asked (`answers_carry`) or every good frame
//   of this answer but the chunk's last was full.  No frame is longer than
//   full, so then each damaged frame was full too (a camera that fills its
//   frames fills the damaged ones), and each good frame's place is known;
// - otherwise, when `answers_carry`, those after the last damage back from
//   the chunk's end, when no data frame was damaged after them.
// Returns how many frames it placed.
int damaged_answer_place(const answer_end& close, bool answers_carry);

// Whether the last answer placed was placed whole by its count: its frames,
// the damaged ones at full size, fill the chunk exactly, as many as the
// chunk's length takes.  Some frame must have been good (`good_frame_before`:
// one before the damage): an answer of damage alone may have held no data.
bool damaged_answer_filled_chunk(bool good_frame_before);
