// SPDX-License-Identifier: MIT
// How often a unit of the exchange is tried: a picture, a folder listing, a
// reply pair.  A failed unit is tried again through the protocol's own
// sequence; --retries counts the attempts in a row that brought nothing new,
// and a hard limit bounds the time whatever they bring.
#pragma once

#include "driver/cli/view.h"

// Attempts of one unit, at most; and at most as many in a row of a
// picture's attempts that failed before its data, which the first count
// leaves out unless --retries is given.
constexpr int attempt_limit = 16;

struct unit_attempts {
    int made = 0;         // attempts begun
    int counted = 0;      // failed attempts that count against the limit
    int fruitless = 0;    // attempts in a row that brought nothing new
    int before_data = 0;  // uncounted attempts in a row that failed before the data
};

// What a failed attempt showed of its unit, for the count of attempts in a
// row that brought nothing new.
enum class attempt_yield {
    nothing,    // nothing new: it counts against --retries
    something,  // bytes that no attempt before had brought whole: the count begins anew
    // It failed before the unit's data (a picture's open or size exchange):
    // that tells of the line, not of the picture, which might have come
    // whole.  It counts like `nothing` when --retries is given; otherwise
    // only the limit of such attempts in a row counts it.
    no_verdict,
};

// Begins an attempt: true for the first one; after a failed attempt that
// yielded `last`, true while fewer than --retries attempts in a row brought
// nothing new and neither limit is reached.  Where in the data an attempt
// failed makes no difference: one that failed in its first chunk brought no
// more than one that failed in its last.
bool begin_attempt(unit_attempts& attempts, attempt_yield last = attempt_yield::nothing);

// The attempts in a row without anything new that a folder's listing gets:
// --retries when given, and otherwise the hard limit, since every picture
// in the folder is lost with its listing.
int listing_retries();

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
