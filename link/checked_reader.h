// SPDX-License-Identifier: MIT
// The camera's frames, each checked before it is used, and the way back into
// step after a damaged one.  A line that damages bytes (a flipped bit, a lost
// or a doubled byte) must never make the program take the bytes that happen
// to come next for the next frame.
#pragma once

#include <cstdint>

enum class frame_state {
    // Checked as the camera has shown that it reckons its check sums
    // (link/check_sums.h): markers and CRC as the frame writer makes them,
    // for a camera that reckons as the program does.
    good,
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
// bytes on and a good CRC agree; the bytes before it are dropped.
//
// Once the requests have begun, a time-out is followed by a late wait
// (link/late_answers.h): a frame that comes whole and good within it is
// this read's frame after all, the answer of a camera that is slow, not of a
// line that is dead.  When what comes is damaged, the line is let go quiet
// and what came meanwhile is dropped, so that a late frame is not taken for
// the next answer.  In the greeting and the speed negotiation a time-out
// that followed bytes lets the line go quiet (their pauses take the place
// of the late wait).
int read_checked_frame();

// The greeting's second frame: the 300 bytes after the first whatever they
// hold, as the first frame is the first 300 bytes that came.  When fewer
// come within the time-out, a frame that is intact and begins inside the
// first frame's bytes (one that the line shortened) still counts.  Like
// read_checked_frame otherwise.
int read_following_frame();

// From the port's signal hook, while a read waits: how long it may still
// wait when nothing comes, once the line has been silent for longer than a
// prompt answer takes to begin (the rest of the port's wait and, after its
// time-out, the late wait); 0 while bytes come as they should.
int64_t read_wait_left_ns();

// True when the last frame read is good and of the camera's acknowledgement
// type, which ends every answer.
bool last_frame_ends_answer();

// True when the last frame read can be the first frame of a listing or
// chunk answer whose first frame carries a `header`-byte header: a good
// frame of any type, for the first frame's type is not examined, but for one
// of the acknowledgement type too short to carry the header: that is the
// camera's acknowledgement, an answer with nothing in it.
bool last_frame_begins_answer(int header);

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

// The bytes that read_to_answer_close last passed over as damaged (before
// the good frame it tells `on_good_frame` of, or before its end), as they
// came, when they are `bytes` and all were kept (a chunk answer's worth);
// null otherwise.  Frames that came damaged in step lie in it frame after
// frame.  Valid until the next frame is read.
const unsigned char* passed_over_bytes(long long bytes);

// The bytes a frame read passed over as damaged before the good frame it
// took last: a damaged frame and the good one after it, read as two, show
// 300 here.  0 when the last frame read is not good.
long long passed_over_before_last_frame();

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

// True when not one byte has come since the last request, and the read that
// waited for its answer timed out: the answer never began (the request may
// never have reached the camera, or every byte of its answer was lost).
bool nothing_received_since_request();

// After an answer that ended a silence in which another request went out:
// lets the answers still owed come, as prepare_for_request does before the
// next request (which then waits no longer), and tells whether more than
// one answer came: the camera answered a request that was taken for lost
// too.  False when no answer is owed.
bool more_than_one_answer_came();

// A request of command code `command` is about to be written.  Once the
// requests have begun (link/late_answers.h): when the last answer ended a
// silence in which another request went out, the answers still owed are
// let come first (for a second, or as long as the camera has shown it may
// take); bytes that came after a time-out and still wait are let end.  Then
// the waiting bytes are dropped.
void prepare_for_request(unsigned char command);
