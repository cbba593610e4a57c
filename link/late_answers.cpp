// SPDX-License-Identifier: MIT
#include "link/late_answers.h"

#include <chrono>
#include <cstring>

#include "link/frame_format.h"
#include "link/serial_port.h"

namespace {

using clock = std::chrono::steady_clock;

// After a time-out, how long a late frame is waited for until the camera
// has shown itself slower: a frame that comes as late as a second past the
// time-out must fall inside the wait, not at its edge, where it would be
// taken for the answer to the next request.
constexpr int64_t first_late_wait_us = 1500000;
// The longest a slow camera is waited for after a time-out.
constexpr int64_t late_wait_bound_us = 30000000;
// An answer whose first byte comes later than two frames' time on the line
// and this after its request is no prompt answer to it.
constexpr int64_t prompt_slack_us = 500000;
constexpr int late_reply_room = 8;

bool noted = false;

struct silence_state {
    bool on = false;
    clock::time_point began;
    int requests = 0;  // requests written since it began
};
silence_state silence;
clock::time_point last_byte_at;
clock::time_point request_at;
int64_t wait_us = first_late_wait_us;
// An answer came late at least once in this run.
bool seen_late = false;

enum class lateness {
    none,
    own,  // the answer to the one request outstanding, after a time-out of its own
    // After a silence in which another request went out: promptly after the
    // last request, taken for its answer (the one before never reached the
    // camera, or was never answered), but watched; or later, unclaimed.
    prompt,
    unclaimed,
};
lateness answer_lateness = lateness::none;

// After a silence in which requests went out, the answers that come are
// counted against the requests that may be owed one: a camera that answers
// them one after the other was slow; one answer alone, promptly after the
// last request, is that request's.
struct backlog_state {
    int owed = 0;     // the requests written since the silence began, and its own
    int answers = 0;  // closing acknowledgement frames that came since it ended
    bool prompt = false;
    clock::duration lateness{};
    bool slow = false;
};
backlog_state backlog;

// The requests since every answer last came in step, when all had one
// command code; and the late replies that came meanwhile.
struct since_in_step_state {
    int requests = 0;
    unsigned char command = 0;
    bool one_kind = true;
};
since_in_step_state since_in_step;
unsigned char late_replies[late_reply_room][frame_size];
unsigned char late_reply_command[late_reply_room];
int late_reply_count = 0;

bool after_silence() { return answer_lateness == lateness::prompt || answer_lateness == lateness::unclaimed; }

int64_t microseconds(clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// Twice as long as the late answer took, from then on.
void learn_lateness(clock::duration took) {
    seen_late = true;
    int64_t wait = 2 * microseconds(took);
    if (wait > late_wait_bound_us) wait = late_wait_bound_us;
    if (wait > wait_us) wait_us = wait;
}

void backlog_is_slow() {
    if (backlog.slow) return;
    backlog.slow = true;
    learn_lateness(backlog.lateness);
}

void drop_late_reply(int index) {
    for (int k = index + 1; k < late_reply_count; ++k) {
        std::memcpy(late_replies[k - 1], late_replies[k], frame_size);
        late_reply_command[k - 1] = late_reply_command[k];
    }
    --late_reply_count;
}

}  // namespace

void late_answers_begin() {
    noted = true;
    last_byte_at = clock::now();
}
bool late_answers_noted() { return noted; }

void note_bytes_arrived() {
    if (!noted) return;
    clock::time_point now = clock::now();
    if (silence.on) {
        silence.on = false;
        if (silence.requests == 0) {
            answer_lateness = lateness::own;
            learn_lateness(now - silence.began);
        } else {
            backlog = backlog_state{};
            backlog.owed = silence.requests + 1;
            backlog.prompt = microseconds(now - request_at) <= prompt_answer_us();
            backlog.lateness = now - silence.began;
            answer_lateness = backlog.prompt ? lateness::prompt : lateness::unclaimed;
            if (!backlog.prompt) backlog_is_slow();
        }
    }
    last_byte_at = now;
}

void note_good_frame(const unsigned char* frame) {
    if (!after_silence() || frame[2] != type_ack) return;
    ++backlog.answers;
    // More than one: the camera was working through the requests it had.
    if (backlog.answers >= 2) backlog_is_slow();
}

void note_time_out() {
    if (!noted || silence.on) return;
    silence.on = true;
    silence.began = last_byte_at > request_at ? last_byte_at : request_at;
    silence.requests = 0;
}

void note_request(unsigned char command) {
    if (!noted) return;
    if (silence.on) ++silence.requests;
    if (since_in_step.requests == 0) since_in_step.command = command;
    since_in_step.one_kind = since_in_step.one_kind && since_in_step.command == command;
    ++since_in_step.requests;
    answer_lateness = lateness::none;
    request_at = clock::now();
}

bool in_silence() { return silence.on; }

int64_t camera_silent_us() { return noted ? microseconds(clock::now() - last_byte_at) : 0; }

bool silence_outlasts_requests() { return silence.on && silence.requests > 0 && !seen_late; }

int64_t late_wait_us() { return wait_us; }

// The request's way to the camera and the answer's first frame back, and
// some of the camera's own.
int64_t prompt_answer_us() {
    return int64_t{2} * frame_size * serial.ByteNanoseconds() / 1000 + prompt_slack_us;
}

bool camera_seen_late() { return seen_late; }

bool answer_unclaimed() { return answer_lateness == lateness::unclaimed; }
bool answer_came_late() { return answer_lateness == lateness::own; }
bool answer_after_silence() { return after_silence(); }
bool owed_answers_came() { return after_silence() && backlog.answers >= backlog.owed; }
bool owed_answers_slow() { return after_silence() && backlog.slow; }
int answers_after_silence() { return after_silence() ? backlog.answers : 0; }

void answer_in_step() { since_in_step = since_in_step_state{}; }

void note_late_reply(const unsigned char* frame) {
    if (!since_in_step.one_kind || since_in_step.requests == 0) return;
    // Full: the oldest goes.
    if (late_reply_count == late_reply_room) drop_late_reply(0);
    std::memcpy(late_replies[late_reply_count], frame, frame_size);
    late_reply_command[late_reply_count] = since_in_step.command;
    ++late_reply_count;
}

bool next_late_reply(unsigned char command, unsigned char* frame) {
    for (int i = 0; i < late_reply_count; ++i) {
        if (late_reply_command[i] != command) continue;
        std::memcpy(frame, late_replies[i], frame_size);
        drop_late_reply(i);
        return true;
    }
    return false;
}
