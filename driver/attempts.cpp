// SPDX-License-Identifier: MIT
#include "driver/attempts.h"

#include <cstdio>

#include "driver/options.h"
#include "driver/view.h"

// Runs a unit of the exchange again until it succeeds or its attempts run out. Both loops ask
// begin_attempt before each pass: the first is let through whatever options.retries says, and
// later calls count the attempt just made as fruitful or fruitless. With retries 2 and no gain,
// the third call finds fruitless at 2 and refuses. attempt_limit also ends a unit that keeps
// gaining.
bool begin_attempt(unit_attempts& attempts, bool brought_something) {
    if (attempts.made > 0) {
        attempts.fruitless = brought_something ? 0 : attempts.fruitless + 1;
        if (attempts.fruitless >= options.retries || attempts.made >= attempt_limit) return false;
    }
    ++attempts.made;
    return true;
}

// A failure at any other step, even an earlier one, counts as gain and resets fruitless.
bool failed_elsewhere(unit_attempts& attempts, int step) {
    bool elsewhere = step != attempts.failed_at;
    attempts.failed_at = step;
    return elsewhere;
}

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
    bool elsewhere = false;
    while (begin_attempt(attempts, elsewhere)) {
        if (attempts.made > 1) {
            trace_attempt(path, attempts.made);
            view_attempt(repeated_unit::folder_listing, path, attempts.made);
        }
        int step = 1;  // 1 open, 2 prepare, 3 list
        bool in_step = steps.open();
        bool handle = steps.opened();
        // step goes up before the call, so after a failure it names the step that failed.
        if (in_step) in_step = (++step, steps.prepare());
        if (in_step) in_step = (++step, steps.list());
        if (in_step) {
            repeat_reply_unit(path, repeated_unit::folder_release, steps.release);
            return true;
        }
        elsewhere = failed_elsewhere(attempts, step);
        if (handle) steps.release();
    }
    return false;
}
