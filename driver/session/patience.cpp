// SPDX-License-Identifier: MIT
#include "driver/session/patience.h"

#include "driver/cli/options.h"
#include "driver/session/stop_asked.h"
#include "link/frame_buffer.h"

namespace {

void count_failed_attempt(unit_attempts& attempts, attempt_yield last) {
    // The attempt that brought something new is the first of a new row.
    attempts.fruitless = last == attempt_yield::something ? 1 : attempts.fruitless + 1;
    if (last != attempt_yield::before_data) ++attempts.reached_data;
}

bool given_up(const unit_attempts& attempts) {
    if (attempts.fruitless > options.retries || attempts.reached_data >= attempt_limit) return true;
    for (const step_failures& step : attempts.failures)
        if (step.alike >= same_failure_limit) return true;
    return false;
}

}  // namespace

void note_failure(unit_attempts& attempts, int step) {
    arrival_brief arrived = arrivals_since_request();
    if (arrived.bytes == 0 || step < 0 || step >= unit_steps) return;  // silence
    step_failures& at = attempts.failures[step];
    at.alike = at.alike > 0 && arrived == at.last ? at.alike + 1 : 1;
    at.last = arrived;
}

bool begin_attempt(unit_attempts& attempts, attempt_yield last) {
    // A session that ended early (the camera silent, the device gone:
    // driver/session/session_end) tries nothing again.
    if (exchanges_ended()) return false;
    if (attempts.made > 0) {
        count_failed_attempt(attempts, last);
        if (given_up(attempts)) return false;
        if (!attempts.release) stop_before_trying_again();
    }
    ++attempts.made;
    return true;
}
