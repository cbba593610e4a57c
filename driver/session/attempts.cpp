// SPDX-License-Identifier: MIT
#include "driver/session/attempts.h"

#include <cstdio>

#include "driver/cli/view.h"
#include "protocol/listing.h"

void trace_attempt(const char* what, int attempt) {
    std::printf("\nAttempt %d of %s", attempt, what);
    std::fflush(stdout);
}

// Runs `step` until one attempt returns true; false once begin_attempt grants no further one. Only
// repeats are traced and shown, so a first attempt that succeeds adds no line here.
bool repeat_reply_unit(const char* what, repeated_unit unit, bool (*step)()) {
    unit_attempts attempts;
    attempts.release = unit == repeated_unit::folder_release || unit == repeated_unit::picture_release;
    while (begin_attempt(attempts)) {
        if (attempts.made > 1) {
            trace_attempt(what, attempts.made);
            view_attempt(unit, what, attempts.made);
        }
        if (step()) return true;
        note_failure(attempts, 0);
    }
    return false;
}

namespace {

// The steps of a folder's attempt, for where it failed.
enum class folder_step { none, open, prepare, list };

}  // namespace

// True does not promise a whole listing: a partial one also counts when listing_decides_walk
// accepts it.
bool fetch_listing(const char* path, const folder_steps& steps) {
    unit_attempts attempts;
    int held = 0;  // the most bytes of the listing that an attempt brought in good frames
    attempt_yield last = attempt_yield::nothing;
    while (begin_attempt(attempts, last)) {
        if (attempts.made > 1) {
            trace_attempt(path, attempts.made);
            view_attempt(repeated_unit::folder_listing, path, attempts.made);
        }
        *steps.length = 0;  // until this attempt's listing exchange stores some
        bool opened = steps.open();
        // Asked apart from `opened`, and before prepare: the root folder's open can fail with a
        // good reply whose handle still needs releasing, and prepare's own reply would overwrite
        // that answer.
        bool handle = steps.opened();
        folder_step failed_at = !opened            ? folder_step::open
                                : !steps.prepare() ? folder_step::prepare
                                : !steps.list()    ? folder_step::list
                                                   : folder_step::none;
        if (failed_at == folder_step::none) {
            // The result is ignored: a failed release does not cost the listing already fetched.
            repeat_reply_unit(path, repeated_unit::folder_release, steps.release);
            return true;
        }
        note_failure(attempts, static_cast<int>(failed_at));
        // What is open is released as at a normal end.
        if (handle) repeat_reply_unit(path, repeated_unit::folder_release, steps.release);
        // Measured against the best attempt so far: after 320 bytes, one that brings 256 counts as
        // nothing and `held` stays 320.
        bool longer = *steps.length > held;
        last = failed_at != folder_step::list ? attempt_yield::before_data
               : longer                       ? attempt_yield::something
                                              : attempt_yield::nothing;
        if (!longer) continue;
        held = *steps.length;
        // Reached only with more bytes than any earlier attempt, and after the release above.
        if (listing_decides_walk(steps.listing, held)) return true;
    }
    return false;
}
