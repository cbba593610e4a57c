// SPDX-License-Identifier: MIT
// A unit of the exchange tried again: a folder listing, a reply pair.  A
// failed unit is tried again through the protocol's own sequence, as long
// as the program's patience (driver/session/patience.h) lasts.
#pragma once

#include "driver/cli/view.h"
#include "driver/session/patience.h"

// A unit of one reply pair (a request, the camera's reply frame and its
// acknowledgement frame, the program's acknowledgement): `step` runs it and
// tells whether the pair came in step.  Repeated until it does or the
// attempts are spent; `what` names it in the trace, `unit` says what it is
// in the view (with `what` as the path of a folder or picture).  True when
// it came in step.
bool repeat_reply_unit(const char* what, repeated_unit unit, bool (*step)());

// The four reply exchanges of a folder listing, each true when it came in
// step (the listing: when it came whole), and whether the open reply gave
// a handle that a release can use; the listing's buffer, and the length
// that the listing exchange stored in it.
struct folder_steps {
    bool (*open)();
    bool (*prepare)();
    bool (*list)();
    bool (*release)();
    bool (*opened)();
    unsigned char* listing;
    int* length;
};

// Opens, prepares, lists and releases the folder `path`.  After a failure
// the folder is released as at a normal end (when its handle came) and
// opened, prepared and listed again.  The listing's good frames from its
// start are stored as they come: an attempt whose good frames reach further
// than those of every attempt before brings something new (bytes of the
// listing that no attempt before brought whole), and once they hold
// everything the walk reads, the listing serves, although a later frame of
// it came damaged (its length is then what they hold).  True when the
// listing came whole or serves; its release is repeated on its own until
// it comes in step.
bool fetch_listing(const char* path, const folder_steps& steps);

// The trace line of a repetition.
void trace_attempt(const char* what, int attempt);
