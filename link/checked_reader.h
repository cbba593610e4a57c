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
struct answer_end {
    answer_close how = answer_close::silent;
    // The bytes passed over as damaged before the closing acknowledgement,
    // or at a quiet end after the last good frame (the damaged closing
    // frame among them).
    long long passed_over_last = 0;
    int good_frames = 0;  // good frames on the way, the closing one not counted
};
// The same, telling `on_good_frame` of every good frame on the way but the
// closing one (in `raw_data` then), with the bytes passed over as damaged
// since the frame before it.
answer_end read_to_answer_close(void (*on_good_frame)(long long passed_over_before));

// How many frames `bytes` passed over as damaged were, as the line delivers
// a frame: 300 bytes, give or take the few that a noisy line loses or
// doubles.  0 for none; -1 when the count is not plain.
int frames_passed_over(long long bytes);

// Waits until the line has been silent for a second (at most the time-out)
// and drops what came: after an answer that was out of step, whose own
// answer may still be on its way.
void let_line_go_quiet();

// The bytes received and not yet read as frames: the next frames' bytes
// that have come already.
long long bytes_received_ahead();
// True when the bytes of a whole frame have come already, so that the next
// read takes them without waiting on the line.
bool next_frame_here();

// Drops the bytes that still wait from an earlier exchange: before every
// request, so that its answer begins with the camera's first frame for it.
void drop_waiting_input();
