// SPDX-License-Identifier: MIT
// The reply exchanges that the main sequence and the walk share: a request's
// reply frame and the camera's acknowledgement after it, closed with the
// program's acknowledgement, and the handle that replies give.
#pragma once

#include "driver/cli/view.h"
#include "protocol/requests.h"

// The handle of the folder or file being worked on.
extern unsigned char current_handle[handle_size];

// The two frame counts of one reply pair: the reply frame (n) and the sum
// with the camera's acknowledgement frame (n + m).
struct frame_counts {
    int n = 0;
    int total = 0;
};

// The two reads of a reply pair into `raw_data`: the reply frame (its count
// into `c.n`) and the camera's acknowledgement frame after it (`c.total`).
// A pair is in step when both frames are good, the reply is no
// acknowledgement frame and the second one is.
void read_reply(frame_counts& c);
void read_reply_end(frame_counts& c);
// Whether the reply frame came good: only then are its fields used.
bool reply_good();
// Whether the caller takes fields (a handle, a size) from the reply frame.
enum class reply_fields { used, unused };
// Ends a reply pair with the program's acknowledgement: true when it came in
// step.  Otherwise what is left of the camera's answer is read to its end
// first, so that the repetition meets a quiet line.  A pair whose reply
// frame came damaged, with the camera's good acknowledgement right after
// it, is in step when the reply's fields are `unused`: the camera answered
// this request, and asking again would only ask it twice.  So is a pair
// whose reply came good and whose acknowledgement never came: the exchange
// goes on, and the next one shows whether the camera is out of step.
bool close_reply_pair(reply_fields fields);

// Releases, with `release` (an exchange on the current handle, repeated
// until it comes in step), each object that a late reply to an open request
// of `open_command` opened: a late answer leaves nothing open that the
// program could release.  `what` and `unit` name the release in the trace
// and the view.
void release_late_opened(unsigned char open_command, const char* what, repeated_unit unit, bool (*release)());

// Prints the four handle bytes as signed numbers after `label`.
void print_handle(const char* label);
