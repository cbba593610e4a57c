// SPDX-License-Identifier: MIT
// The program's patience: how long it waits for the camera, and when it
// gives a unit of the exchange up (a picture, a folder listing, a reply
// pair).  Read this first to learn when a run waits and when it stops.
//
// Waiting, in the reader (link/, for the reader sits below this room):
//  - a frame: the port's time-out, 5 s (link/serial_port);
//  - after a time-out, the late wait for a camera that is slow, not dead:
//    1.5 s, and twice the lateness the camera has shown, at most 30 s
//    (link/late_answers);
//  - a line let go quiet after an answer out of step: a second of silence.
//
// Silence across requests, over the whole session: a camera that stopped
// answering.  Before each request, the camera's silence since its last byte
// (damaged frames are its bytes too) and the wait that request would have
// unanswered are added up; past camera_silence_limit_us the session ends as
// a normal end does (driver/session/session_end).  In a silence, every
// request after the first waits the time-out alone, so ten unheard
// requests in a row end it: a noisy line that loses one in five does that
// about once in 6 million requests.  A device that went away ends the
// session at once.
//
// Giving a unit up, after a failed attempt (the rules below):
//  - --retries N (default 15): a unit is asked again at most N times in a
//    row after attempts that brought nothing new, so N = 0 is one attempt;
//    an attempt that brought something new begins the row anew;
//  - a fault that repeats: same_failure_limit attempts that failed at the
//    same step with the same bytes arriving are the camera's, not noise,
//    which differs from one attempt to the next; silence is no such
//    failure, for a lost request is silent every time on a noisy line too;
//  - at most attempt_limit attempts that reached the unit's data.  Those
//    that failed before it (at a picture's open or size, a folder's open or
//    prepare) tell of the line, not the unit: they count only in the row
//    of attempts that brought nothing new.
// So a unit gets at most attempt_limit attempts at its data, each after at
// most --retries that brought nothing.
#pragma once

#include <cstdint>

#include "link/arrivals.h"

// How long the camera may stay silent, from its last byte, before the
// session ends.
constexpr int64_t camera_silence_limit_us = 60000000;
// The live line names the wait once the camera has been silent this long.
constexpr int64_t camera_wait_shown_us = 2000000;

constexpr int attempt_limit = 16;
constexpr int same_failure_limit = 3;

// What a failed attempt showed of its unit.
enum class attempt_yield {
    nothing,      // it reached the data and brought nothing new
    something,    // bytes that no attempt before had brought whole: the row begins anew
    before_data,  // it failed before the unit's data, and so brought nothing new
};

// The steps a unit's attempt may fail at, numbered by the unit (the open,
// the size, the data, ...).
constexpr int unit_steps = 4;

// The failures at one step: how the last one arrived, and how many in a
// row arrived alike (a different one at that step begins the count anew).
struct step_failures {
    arrival_brief last;
    int alike = 0;
};

struct unit_attempts {
    int made = 0;          // attempts begun
    int fruitless = 0;     // failed attempts in a row since the last that brought something new, it too
    int reached_data = 0;  // failed attempts that reached the unit's data
    step_failures failures[unit_steps];
    // A release, which a stop needs itself: made again after a stop was
    // asked for, as at any end, where any other unit ends the run.
    bool release = false;
};

// The attempt being made failed at `step` (0 to unit_steps - 1): told
// before anything else is asked (a release), while what arrived since the
// last request is that step's answer.  A silent step is not noted.
void note_failure(unit_attempts& attempts, int step);

// Begins an attempt: true for the first one; after a failed attempt that
// yielded `last`, true while none of the rules above gives the unit up.
// Nothing is tried again once the session ended early; before a unit other
// than a release is tried again, a stop asked for ends the run
// (driver/session/stop_asked.h).
bool begin_attempt(unit_attempts& attempts, attempt_yield last = attempt_yield::nothing);
