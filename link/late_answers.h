// SPDX-License-Identifier: MIT
// A camera that is slow, not dead: what the reader knows of answers that come
// after a time-out.  A silence begins at a time-out (from the last byte, or
// the request, before it) and ends with the next byte that comes.  An answer
// that ends a silence in which no other request went out is the answer to
// the one request outstanding: it can be the answer to nothing else.  One
// that ends a silence in which more requests went out may be the late answer
// to any of them, and nothing of it is used, unless it came promptly after
// the last one; the answers that follow are counted against the requests
// that may be owed one.  How late an answer
// came sets how long the reader waits after a time-out from then on: twice
// that, at most 30 s.  Only once the requests have begun.
#pragma once

#include <cstdint>

// The requests have begun (after the speed negotiation): from now on every
// time-out and every request is noted.
void late_answers_begin();
bool late_answers_noted();

// What the reader sees, as it sees it.
void note_bytes_arrived();
void note_good_frame(const unsigned char* frame);
void note_time_out();
// A request of command code `command` is about to be written.
void note_request(unsigned char command);

// Whether a time-out began a silence that no byte has ended yet.
bool in_silence();
// How long the camera has been silent: since its last byte (any byte,
// damaged or not: a damaged frame is the camera's too), or since the
// requests began when none came after that.
int64_t camera_silent_us();
// Whether the silence has outlasted an earlier request's answer, from a
// camera that has never answered late: no answer to the request before
// ever began, so the one to this request is not waited for beyond the
// time-out.
bool silence_outlasts_requests();

// How long the reader waits after a time-out for a late frame: a second and
// a half, until the camera has shown itself slower.
int64_t late_wait_us();
// How long a prompt answer may take to begin after its request: two
// frames' time on the line and half a second of the camera's own.
int64_t prompt_answer_us();
// Whether an answer has come late in this run (after a time-out of its own,
// or among answers owed after a silence): a camera that is slow, whose
// unanswered request may still be answered.
bool camera_seen_late();

// True when the answer being read began late, after a silence in which
// another request went out: it may be the late answer to that one, so
// nothing of it is used (the unit fails).
bool answer_unclaimed();
// True when the answer being read came in part after a time-out of its own:
// it is used only while every frame of it is good.
bool answer_came_late();
// True after an answer that ended a silence in which another request went
// out, unclaimed or taken for the last request's (promptly after it).  Then
// whether every request that may have been owed an answer has had one (the
// line is in step again), and whether the camera showed itself slow:
// answers came late, or one after the other (then the answers still owed
// may take as long).
bool answer_after_silence();
bool owed_answers_came();
bool owed_answers_slow();
// How many answers (closing acknowledgement frames) came since that silence
// ended; 0 when the last answer ended no such silence.
int answers_after_silence();

// The answer just read ended in step (its closing acknowledgement read, or
// its reply pair whole): no answer to an earlier request is on its way.
void answer_in_step();

// A reply (a good frame, then a good acknowledgement frame) that came where
// no answer was used: in a quiet wait, or noted by the reader of a reply
// pair that could not use it.  Kept only while every request since the
// line was last in step had one command code, so that it is known what it
// answers; then `next_late_reply` hands out those answering `command`
// requests, oldest first (an open request's: the object it opened).
void note_late_reply(const unsigned char* frame);
bool next_late_reply(unsigned char command, unsigned char* frame);
