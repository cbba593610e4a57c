// SPDX-License-Identifier: MIT
// The camera's frames, each checked before it is used, and the way back into
// step after a damaged one.  A line that damages bytes (a flipped bit, a lost
// or a doubled byte) must never make the program take the bytes that happen
// to come next for the next frame.
#pragma once

enum class frame_state {
    good,       // markers and CRC as the frame writer makes them
    damaged,    // 300 bytes arrived, but they are no intact frame
    cut,        // part of a frame arrived, then the time-out
    timed_out,  // nothing of a frame arrived within the time-out
};

// What the last frame read gave.
extern frame_state last_frame;

// Reads the next frame into `raw_data` and checks it: 300 when 300 bytes
// were taken (good or damaged, `last_frame` tells), 0 after a time-out, with
// the time-out message printed.  After a damaged frame the next frame is the
// first place in the received bytes where a start marker, an end marker 299
// bytes on and a good CRC agree; the bytes before it are dropped.  After a
// time-out in an exchange that had received bytes, the line is let go quiet
// for a second (bounded by the time-out) and what came meanwhile is dropped,
// so that a late frame is not taken for the next answer.
int read_checked_frame();

// Whether a time-out in an exchange that received nothing ends the wait at
// once, rather than after the line has been quiet for a while: so in the
// greeting and the speed negotiation (whose pause after a failed attempt
// lets a late answer come, and then drops it), not once the requests begin.
extern bool silent_time_outs_are_quiet;

// True when the last frame read is good and of the camera's acknowledgement
// type, which ends every answer.
bool last_frame_ends_answer();

// After a damaged frame: reads on until a good acknowledgement frame ends the
// answer (true) or the line has been quiet for a second (false).  Nothing of
// what is read is used; the trace shows none of it.
bool read_to_answer_end();
// How an answer read on after damage came to its end.
enum class answer_close {
    acknowledged,  // a good acknowledgement frame
    // The line went quiet right after damaged bytes: they were the answer's
    // closing frame, and the camera waits for the program's acknowledgement.
    damaged_close,
    silent,  // quiet after a good frame: the answer's end never came
};
// The same, telling `on_frame` of every frame on the way but the closing
// one: good (in `raw_data` then) or damaged.
answer_close read_to_answer_close(void (*on_frame)(bool good));

// Waits until the line has been silent for a second (at most the time-out)
// and drops what came: after an answer that was out of step, whose own
// answer may still be on its way.
void let_line_go_quiet();

// Drops the bytes that still wait from an earlier exchange: before every
// request, so that its answer begins with the camera's first frame for it.
void drop_waiting_input();
