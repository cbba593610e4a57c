// SPDX-License-Identifier: MIT

#include "driver/session/reply_pair.h"

#include <cstdio>
#include <cstring>

#include "driver/session/attempts.h"
#include "link/arrivals.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"

unsigned char current_handle[handle_size];

namespace {

bool reply_came_good = false;
bool pair_in_step = false;
// The reply frame, kept for when the pair turns out whole but not usable:
// then it is a late reply, whose handle is an object the camera opened.
unsigned char reply_frame[frame_size];
// The reply came only in the acknowledgement's read, its own having timed
// out: late.
bool reply_in_second_read = false;
// The reply frame came damaged but whole (a frame's bytes at the first read).
bool reply_damaged_whole = false;
// And the camera's acknowledgement right after it came good: the camera
// answered this request, and only the reply's fields are lost.
bool damaged_reply_acknowledged = false;
// The reply came good, the only bytes since the request, and then nothing
// more within the time-out and the late wait: the camera's acknowledgement
// was lost.  The camera answered this request; the exchange goes on with
// the program's acknowledgement, and the next exchange shows whether the
// camera is still in step.
bool acknowledgement_lost = false;

}  // namespace

void read_reply(frame_counts& c) {
    c.n = read_frame();
    reply_came_good = last_frame == frame_state::good && raw_data[2] != type_ack;
    pair_in_step = reply_came_good;
    reply_in_second_read = false;
    reply_damaged_whole = c.n == frame_size && last_frame == frame_state::damaged;
    damaged_reply_acknowledged = false;  // until the acknowledgement's read shows it
    acknowledgement_lost = false;
    if (reply_came_good) std::memcpy(reply_frame, raw_data, frame_size);
}

void read_reply_end(frame_counts& c) {
    bool reply_timed_out = c.n == 0;
    c.total = c.n + read_frame();
    if (reply_timed_out && last_frame == frame_state::good && raw_data[2] != type_ack) {
        reply_in_second_read = true;
        std::memcpy(reply_frame, raw_data, frame_size);
    }
    pair_in_step = pair_in_step && last_frame_ends_answer();
    damaged_reply_acknowledged = reply_damaged_whole && last_frame_ends_answer() &&
                                 frames_passed_over(passed_over_before_last_frame()) == 1;
    acknowledgement_lost = reply_came_good && last_frame == frame_state::timed_out &&
                           arrivals_since_request().bytes == frame_size;
}

bool reply_good() { return reply_came_good; }

bool close_reply_pair(reply_fields fields) {
    if (fields == reply_fields::unused && damaged_reply_acknowledged) pair_in_step = true;
    bool ack_damaged = reply_came_good && last_frame == frame_state::damaged;
    bool more_may_come =
        last_frame == frame_state::damaged || (last_frame == frame_state::good && raw_data[2] != type_ack);
    bool whole = pair_in_step;
    if (!pair_in_step && more_may_come) {
        answer_end end = read_to_answer_close(nullptr);
        // A good reply, then one damaged frame and a quiet line: the damaged
        // frame was the closing acknowledgement, and the camera waits for
        // the program's, as after any answer.
        if (ack_damaged && end.how == answer_close::damaged_close && end.good_frames == 0 &&
            frames_passed_over(end.passed_over_last) == 1)
            pair_in_step = true;
        whole = reply_in_second_read && end.how == answer_close::acknowledged && end.good_frames == 0;
    }
    // A late answer that may be the one to the request before: nothing of
    // it is used.
    if (answer_unclaimed()) {
        pair_in_step = false;
        reply_came_good = false;
    }
    if (whole && !pair_in_step) note_late_reply(reply_frame);
    send_ack();
    if (pair_in_step) answer_in_step();
    if (acknowledgement_lost && reply_came_good) return true;
    // Frames came, but not this request's answer: that may still be on its
    // way, and must not be taken for the next one's.
    if (!pair_in_step && last_frame != frame_state::timed_out) let_line_go_quiet();
    return pair_in_step;
}

void release_late_opened(unsigned char open_command, const char* what, repeated_unit unit,
                         bool (*release)()) {
    unsigned char reply[frame_size];
    // Each release may bring more late replies; never more than the reader
    // keeps, twice over.
    for (int released = 0; released < 16 && next_late_reply(open_command, reply); ++released) {
        take_handle_from(reply, current_handle);
        repeat_reply_unit(what, unit, release);
    }
}

void print_handle(const char* label) {
    std::printf("%s %d %d %d %d", label, static_cast<signed char>(current_handle[0]),
                static_cast<signed char>(current_handle[1]), static_cast<signed char>(current_handle[2]),
                static_cast<signed char>(current_handle[3]));
}
