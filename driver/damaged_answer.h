// SPDX-License-Identifier: MIT
// The good frames of a chunk answer that came after a damaged one.  Frames
// carry no offset: what places them is the order in which they come, their
// body lengths, the count of frames the damage took (from the bytes the
// reader passed over) and the chunk's end.
#pragma once

#include "link/checked_reader.h"

// A damaged frame at `reached` (where the good frames before it end) of the
// chunk that ends at `end`; `first_frame` when it was the chunk's first.
void damaged_answer_begin(long long reached, long long end, bool first_frame);

// The good frame in `raw_data`, after `passed_over_before` bytes passed over
// as damaged: read_to_answer_close's report of each frame.
void damaged_answer_note(long long passed_over_before);

// Places the noted frames once the answer has ended as `close` tells, when
// the camera's chunk answers carry what was asked (`answers_carry`):
// - every frame, when the damaged frames counted at their full size and the
//   good ones add up to the chunk exactly (no frame of a chunk is longer
//   than full, so then each damaged frame was full);
// - otherwise those after the last damage, back from the chunk's end, when
//   no data frame was damaged after them.
// Returns how many frames it placed.
int damaged_answer_place(const answer_end& close, bool answers_carry);
