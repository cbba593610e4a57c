// SPDX-License-Identifier: MIT
#include "link/checked_reader.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/arrivals.h"
#include "link/check_sums.h"
#include "link/frame_buffer.h"
#include "link/frame_format.h"
#include "link/late_answers.h"
#include "link/serial_port.h"

frame_state last_frame = frame_state::good;

namespace {

using clock = std::chrono::steady_clock;

// How long the line must stay silent after a time-out or a damaged frame
// before the answer counts as over.
constexpr int64_t quiet_us = 1000000;
// After a time-out in the greeting or the speed negotiation, and after a
// late frame that came damaged: long enough that a frame a second late
// falls inside the wait, not at its edge.
constexpr int64_t after_timeout_quiet_us = 1500000;
// An answer is at most this many frames (a listing of 30000 bytes is about
// 100): a camera that never stops sending still ends the wait.
constexpr int answer_frame_bound = 2000;
// How far the bytes passed over may be from a whole number of frames and
// still count as that many: a frame with a lost or doubled byte is 299 or
// 301 bytes on the line.
constexpr long long passed_over_slack = 30;

// The received bytes not used yet: at most a frame and the part of the
// next one that a search after damage has to look at.
unsigned char held[2 * frame_size];
int held_count = 0;
// After a damaged frame, where the search for the next start marker goes on;
// -1 while the reader is in step.
int search_from = -1;
// Bytes received since the last request: in the greeting and the speed
// negotiation, a time-out in an exchange that has received nothing leaves a
// line that is already quiet.
long long received_in_exchange = 0;
// Bytes the search after damage has passed over since the last good frame:
// the damaged frames as the line delivered them.
long long passed_over = 0;
// Those passed over right before the last good frame that a frame read took.
long long passed_over_before_good = 0;
// Those bytes themselves, up to a chunk answer's worth, for a repair of the
// damaged frames among them.  `kept_count` counts them all, kept or not; it
// outlasts the good frame that ends them (passed_over_bytes is asked after
// it), and the next bytes passed over, the first since that frame, begin the
// record anew.
constexpr long long kept_bound = 40LL * frame_size;
unsigned char kept[kept_bound];
long long kept_count = 0;

void timeout_message() { std::printf("\nTimeout expired - maybe camera isn't connected to %s!!!", serport); }

// Bytes of a frame that tell its type, and its body length.
constexpr int type_size = 3;
constexpr int header_size = 5;

// How many bytes to wait for, to have `wanted` held: the frame's first
// bytes tell whether another frame follows it.  Every answer ends with the
// camera's acknowledgement frame, so after any other frame there is one
// more, and nobody waits on the line for this one's last byte: the wait
// goes on until the next frame's type is in too (`more_follow`).  A frame
// whose body is full is seldom the last of its answer's data (the camera
// fills every frame of a listing or a chunk but the last), so after it the
// wait goes on through the next frame as well, to the type of the one after
// it: one wake-up for two frames.  Should that next frame end the answer
// after all, it is read a few byte times late, never lost.  Only the frame
// that ends an answer, or one whose type is not in yet, is read the moment
// its last byte has come.
size_t bytes_to_wait_for(int wanted, bool& more_follow) {
    size_t expected = static_cast<size_t>(wanted - held_count);
    more_follow = false;
    if (wanted != frame_size) return expected;
    if (held_count < type_size) {
        more_follow = true;
        return static_cast<size_t>(header_size - held_count);
    }
    if (held[0] != start_marker || held[2] == type_ack) return expected;
    more_follow = true;
    bool full = held_count >= header_size && body_length(held) == max_body;
    return expected + (full ? frame_size : 0) + type_size;
}

// Reads until `wanted` bytes are held; false after the port's time-out.
bool fill_to(int wanted) {
    while (held_count < wanted) {
        if (exchanges_ended()) return false;
        bool more_follow = false;
        size_t expected = bytes_to_wait_for(wanted, more_follow);
        ssize_t waiting = serial.WaitForInput(expected, more_follow);
        if (waiting <= 0) return false;
        int part = waiting < wanted - held_count ? static_cast<int>(waiting) : wanted - held_count;
        ssize_t delivered = serial.Read(held + held_count, static_cast<size_t>(part));
        if (delivered > 0) {
            note_arrived(held + held_count, delivered);
            held_count += static_cast<int>(delivered);
            received_in_exchange += delivered;
            note_bytes_arrived();
        }
        // Fewer bytes than were waiting: the device failed under us.
        if (delivered < part) return false;
    }
    return true;
}

// The first `bytes` held are passed over as damaged.
void pass_over(int bytes) {
    if (passed_over == 0) kept_count = 0;
    if (kept_count + bytes <= kept_bound) std::memcpy(kept + kept_count, held, static_cast<size_t>(bytes));
    kept_count += bytes;
    passed_over += bytes;
}

// Forgets every byte held and the search after damage: the reader is in
// step again with the next byte that comes.
void forget_held() {
    held_count = 0;
    search_from = -1;
    passed_over = 0;
}

void drop_held(int bytes) {
    std::memmove(held, held + bytes, static_cast<size_t>(held_count - bytes));
    held_count -= bytes;
}

// Waits with a time-out of their own (a late wait, a quiet line) end the
// read when they pass; no late wait follows them.
int own_timeout_waits = 0;

// The port's time-out set to `us` for a while, then put back.
class timeout_for {
public:
    // Never longer than the time-out unless `longer_too`.
    explicit timeout_for(int64_t us, bool longer_too = false) : saved_(serial.Timeout()) {
        serial.SetTimeout(longer_too || us < saved_ ? us : saved_);
        ++own_timeout_waits;
    }
    ~timeout_for() {
        serial.SetTimeout(saved_);
        --own_timeout_waits;
    }
    timeout_for(const timeout_for&) = delete;
    timeout_for& operator=(const timeout_for&) = delete;

private:
    int64_t saved_;
};

// A reply among dropped frames: a good frame, then a good acknowledgement.
struct reply_watch {
    unsigned char frame[frame_size];
    int at = 0;
    bool reply_before = false;
    unsigned char reply[frame_size];

    void take(const unsigned char* bytes, int count) {
        while (count > 0) {
            int part = count < frame_size - at ? count : frame_size - at;
            std::memcpy(frame + at, bytes, static_cast<size_t>(part));
            at += part;
            bytes += part;
            count -= part;
            if (at < frame_size) return;
            at = 0;
            bool good = camera_frame_good(frame);
            if (good) note_good_frame(frame);
            if (good && frame[2] == type_ack && reply_before) note_late_reply(reply);
            reply_before = good && frame[2] != type_ack;
            if (reply_before) std::memcpy(reply, frame, frame_size);
        }
    }
};

// Drops what comes until the line has been silent for `quiet`: at most the
// time-out in all, or, for a quiet as long as a slow camera's late wait,
// twice that and the time-out; and no longer once every request the camera
// may have owed an answer has one.  The replies among what came are noted.
void drain_until_quiet(int64_t quiet) {
    if (exchanges_ended()) {
        forget_held();
        return;
    }
    int64_t timeout = serial.Timeout();
    int64_t bound = quiet > timeout ? 2 * quiet + timeout : timeout;
    auto give_up = clock::now() + std::chrono::microseconds(bound);
    timeout_for waits(quiet, true);
    reply_watch replies;
    // What is held is the start of what comes: a frame may begin there.
    replies.take(held, held_count);
    unsigned char scrap[frame_size];
    while (clock::now() < give_up && !owed_answers_came()) {
        ssize_t waiting = serial.WaitForInput(frame_size);
        if (waiting <= 0) break;
        size_t part = waiting < frame_size ? static_cast<size_t>(waiting) : sizeof scrap;
        ssize_t delivered = serial.Read(scrap, part);
        if (delivered > 0) {
            note_bytes_arrived();
            note_arrived(scrap, delivered);
            replies.take(scrap, static_cast<int>(delivered));
        }
        if (delivered < static_cast<ssize_t>(part)) break;
    }
    forget_held();
}

// Whether a byte comes within `us`.
bool byte_within(int64_t us) {
    if (exchanges_ended()) return false;
    timeout_for waits(us, true);
    return serial.WaitForInput() > 0;
}

// A good frame at the front of what is held: it is the frame read.
int take_good_frame() {
    std::memcpy(raw_data, held, frame_size);
    drop_held(frame_size);
    search_from = -1;
    passed_over_before_good = passed_over;
    passed_over = 0;
    last_frame = frame_state::good;
    note_good_frame(raw_data);
    if (after_frame_read != nullptr) after_frame_read(raw_data);
    return frame_size;
}

// The frame at the front of what is held, where a frame begins: evidence of
// how the camera reckons its check sums, and then judged by it.
bool in_step_frame_good() {
    note_camera_frame(held);
    return camera_frame_good(held);
}

// A frame read of this exchange timed out already.
bool timed_out_since_request = false;

// The answer to the request never began, and none to the one before it
// did: the next frame of this exchange is not waited for.
bool answer_given_up() {
    return timed_out_since_request && received_in_exchange == 0 && silence_outlasts_requests();
}

int timed_out(bool searching) {
    bool any = held_count > 0 || received_in_exchange > 0;
    last_frame = held_count > 0 ? frame_state::cut : frame_state::timed_out;
    // What arrived stays at the front of the frame buffer, as the trace
    // shows it.
    if (held_count > 0 && held_count <= frame_size)
        std::memcpy(raw_data, held, static_cast<size_t>(held_count));
    timeout_message();
    if (!late_answers_noted()) {
        // The greeting and the speed negotiation, whose pause after a failed
        // attempt lets a late answer come, and then drops it.
        if (any) drain_until_quiet(after_timeout_quiet_us);
        forget_held();
        return 0;
    }
    note_time_out();
    timed_out_since_request = true;
    // No answer to the request before began either: nothing is owed that a
    // late wait could still bring in step, and the silence is the camera's.
    if (silence_outlasts_requests() || !byte_within(late_wait_us())) {
        forget_held();
        return 0;
    }
    // Something came in the late wait: the frame being read, whole and good,
    // is this read's after all; what is not (the rest of a frame cut short,
    // or after damage) is let go by.
    if (!searching && fill_to(frame_size) && in_step_frame_good() && !answer_unclaimed())
        return take_good_frame();
    drain_until_quiet(after_timeout_quiet_us);
    return 0;
}

// The first place from `search_from` on where a frame agrees, with more
// bytes read as the search needs them.  False after a time-out.
bool search_next_frame() {
    for (;;) {
        int at = search_from;
        while (at < held_count && held[at] != start_marker) ++at;
        if (at == held_count) {
            pass_over(held_count);
            held_count = 0;
            search_from = 0;
            if (!fill_to(frame_size)) return false;
            continue;
        }
        if (at > 0) {
            pass_over(at);
            drop_held(at);
        }
        search_from = 0;
        if (!fill_to(frame_size)) return false;
        if (camera_frame_good(held)) return true;
        search_from = 1;
    }
}

}  // namespace

void let_line_go_quiet() { drain_until_quiet(quiet_us); }

int64_t read_wait_left_ns() {
    if (serial.SilentNanoseconds() <= prompt_answer_us() * 1000) return 0;
    int64_t left = serial.WaitLeftNanoseconds();
    if (own_timeout_waits == 0 && late_answers_noted()) left += late_wait_us() * 1000;
    return left;
}

int read_checked_frame() {
    if (exchanges_ended()) {
        last_frame = frame_state::timed_out;
        return 0;
    }
    if (answer_given_up()) {
        last_frame = frame_state::timed_out;
        timeout_message();
        return 0;
    }
    bool searching = search_from >= 0;
    bool found = searching ? search_next_frame() : fill_to(frame_size);
    if (!found) return timed_out(searching);
    std::memcpy(raw_data, held, frame_size);
    if (!searching && !in_step_frame_good()) {
        // Its bytes are kept: the next frame may begin inside them, when
        // this one lost a byte.
        last_frame = frame_state::damaged;
        search_from = 1;
        return frame_size;
    }
    return take_good_frame();
}

int read_following_frame() {
    // Where the next frame begins: right after the last one read, whose
    // bytes are still held when it came damaged.
    int start = search_from >= 0 ? frame_size : 0;
    if (fill_to(start + frame_size)) {
        drop_held(start);
        std::memcpy(raw_data, held, frame_size);
        note_camera_frame(held);
        if (!frame_is_intact(held)) {
            drop_held(frame_size);
            search_from = -1;
            last_frame = frame_state::damaged;
            return frame_size;
        }
        return take_good_frame();
    }
    for (int at = 1; start > 0 && at + frame_size <= held_count; ++at) {
        if (held[at] == start_marker && frame_is_intact(held + at)) {
            drop_held(at);
            return take_good_frame();
        }
    }
    return timed_out(false);
}

bool last_frame_ends_answer() { return last_frame == frame_state::good && raw_data[2] == type_ack; }

bool last_frame_begins_answer(int header) {
    return last_frame == frame_state::good && (raw_data[2] != type_ack || body_length(raw_data) >= header);
}

bool read_to_answer_end() { return read_to_answer_close(nullptr).how == answer_close::acknowledged; }

long long passed_over_before_last_frame() {
    return last_frame == frame_state::good ? passed_over_before_good : 0;
}

int frames_passed_over(long long bytes) {
    if (bytes <= 0) return 0;
    long long frames = (bytes + frame_size / 2) / frame_size;
    long long off = bytes - frames * frame_size;
    if (frames == 0 || off > passed_over_slack || off < -passed_over_slack) return -1;
    return frames > answer_frame_bound ? -1 : static_cast<int>(frames);
}

answer_end read_to_answer_close(void (*on_good_frame)(long long passed_over_before)) {
    timeout_for waits(quiet_us);
    answer_end end;
    bool ended = false;
    // Whether damaged bytes came after the last good frame.
    bool damage_last = search_from >= 0;
    for (int frames = 0; frames < answer_frame_bound && !ended; ++frames) {
        bool found = search_from >= 0 ? search_next_frame() : fill_to(frame_size);
        if (!found) {
            damage_last = damage_last || held_count > 0;
            break;
        }
        if (search_from < 0 && !in_step_frame_good()) {
            search_from = 1;
            damage_last = true;
            continue;
        }
        damage_last = false;
        ended = held[2] == type_ack;
        note_good_frame(held);
        if (!ended) ++end.good_frames;
        end.passed_over_last = passed_over;
        if (after_frame_read != nullptr) after_frame_read(held);
        if (!ended && on_good_frame) {
            std::memcpy(raw_data, held, frame_size);
            on_good_frame(end.passed_over_last);
        }
        // The record stays for passed_over_bytes until more is passed over.
        passed_over = 0;
        drop_held(frame_size);
        search_from = -1;
    }
    if (ended) {
        end.how = answer_close::acknowledged;
        return end;
    }
    pass_over(held_count);
    end.passed_over_last = passed_over;
    forget_held();
    end.how = damage_last ? answer_close::damaged_close : answer_close::silent;
    return end;
}

const unsigned char* passed_over_bytes(long long bytes) {
    return bytes > 0 && bytes == kept_count && bytes <= kept_bound ? kept : nullptr;
}

long long bytes_received_ahead() { return held_count + static_cast<long long>(serial.Waiting()); }

bool next_frame_here() { return bytes_received_ahead() >= frame_size; }

void drop_waiting_input() {
    forget_held();
    serial.ClearInput();
    received_in_exchange = 0;
    arrivals_begin();
    timed_out_since_request = false;
}

bool nothing_received_since_request() { return received_in_exchange == 0 && in_silence(); }

namespace {

// The owed answers were let come already for the request about to go out.
bool owed_answers_awaited = false;

void let_owed_answers_come() {
    if (owed_answers_awaited) return;
    owed_answers_awaited = true;
    // The answers still owed come one after the other; from a camera found
    // slow, each may take as long as the first did.
    if (!owed_answers_came()) drain_until_quiet(quiet_us);
    if (!owed_answers_came() && owed_answers_slow()) drain_until_quiet(late_wait_us());
}

}  // namespace

bool more_than_one_answer_came() {
    if (!late_answers_noted() || !answer_after_silence()) return false;
    let_owed_answers_come();
    return answers_after_silence() > 1;
}

void prepare_for_request(unsigned char command) {
    if (late_answers_noted()) {
        if (answer_after_silence()) {
            let_owed_answers_come();
        } else if (in_silence() && byte_within(0)) {
            // Bytes that came after the exchange ended: after a time-out,
            // the late rest of its answer; it is let end.
            drain_until_quiet(quiet_us);
        }
        note_request(command);
        owed_answers_awaited = false;
    }
    drop_waiting_input();
}
