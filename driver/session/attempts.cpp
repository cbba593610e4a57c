// SPDX-License-Identifier: MIT
#include "driver/session/attempts.h"

#include <cstdio>

#include "driver/cli/options.h"
#include "driver/cli/view.h"
#include "driver/session/session_end.h"
#include "protocol/listing.h"

namespace {

void count_failed_attempt(unit_attempts& attempts, attempt_yield last) {
    if (last == attempt_yield::no_verdict && options.retries_text == nullptr) {
        ++attempts.before_data;
        return;
    }
    attempts.before_data = 0;
    ++attempts.counted;
    attempts.fruitless = last == attempt_yield::something ? 0 : attempts.fruitless + 1;
}

bool begin_attempt_within(unit_attempts& attempts, attempt_yield last, int retries) {
    if (session_cut_short()) return false;
    if (attempts.made > 0) {
        count_failed_attempt(attempts, last);
        if (attempts.fruitless >= retries || attempts.counted >= attempt_limit ||
            attempts.before_data >= attempt_limit)
            return false;
    }
    ++attempts.made;
    return true;
}

}  // namespace

bool begin_attempt(unit_attempts& attempts, attempt_yield last) {
    return begin_attempt_within(attempts, last, options.retries);
}

int listing_retries() { return options.retries_text != nullptr ? options.retries : attempt_limit; }

void trace_attempt(const char* what, int attempt) {
    std::printf("\nAttempt %d of %s", attempt, what);
    std::fflush(stdout);
}

bool repeat_reply_unit(const char* what, repeated_unit unit, bool (*step)()) {
    unit_attempts attempts;
    while (begin_attempt(attempts)) {
        if (attempts.made > 1) {
            trace_attempt(what, attempts.made);
            view_attempt(unit, what, attempts.made);
        }
        if (step()) return true;
    }
    return false;
}

bool fetch_listing(const char* path, const folder_steps& steps) {
    unit_attempts attempts;
    int held = 0;  // the most bytes of the listing that an attempt brought in good frames
    bool longer = false;
    while (begin_attempt_within(attempts, longer ? attempt_yield::something : attempt_yield::nothing,
                                listing_retries())) {
        if (attempts.made > 1) {
            trace_attempt(path, attempts.made);
            view_attempt(repeated_unit::folder_listing, path, attempts.made);
        }
        *steps.length = 0;  // until this attempt's listing exchange stores some
        bool in_step = steps.open();
        bool handle = steps.opened();
        in_step = in_step && steps.prepare() && steps.list();
        if (in_step) {
            repeat_reply_unit(path, repeated_unit::folder_release, steps.release);
            return true;
        }
        // What is open is released as at a normal end.
        if (handle) repeat_reply_unit(path, repeated_unit::folder_release, steps.release);
        longer = *steps.length > held;
        if (!longer) continue;
        held = *steps.length;
        if (listing_decides_walk(steps.listing, held)) return true;
    }
    return false;
}
