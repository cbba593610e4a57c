// SPDX-License-Identifier: MIT
#include "link/checked_reader.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/frame.h"
#include "link/serial_port.h"

frame_state last_frame = frame_state::good;

namespace {

// How long the line must stay silent after a time-out or a damaged frame
// before the answer counts as over.
constexpr int64_t quiet_us = 1000000;
// After a time-out: a frame that comes as late as a second past the
// time-out must fall inside the quiet wait, not at its edge, where it would
// be taken for the answer to the next request.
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
// Bytes received since the last request: a time-out in an exchange that has
// received nothing leaves a line that is already quiet.
long long received_in_exchange = 0;
// Bytes the search after damage has passed over since the last good frame:
// the damaged frames as the line delivered them.
long long passed_over = 0;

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
        bool more_follow = false;
        size_t expected = bytes_to_wait_for(wanted, more_follow);
        ssize_t waiting = serial.WaitForInput(expected, more_follow);
        if (waiting <= 0) return false;
        int part = waiting < wanted - held_count ? static_cast<int>(waiting) : wanted - held_count;
        ssize_t delivered = serial.Read(held + held_count, static_cast<size_t>(part));
        if (delivered > 0) {
            held_count += static_cast<int>(delivered);
            received_in_exchange += delivered;
        }
        // Fewer bytes than were waiting: the device failed under us.
        if (delivered < part) return false;
    }
    return true;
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

}  // namespace

bool silent_time_outs_are_quiet = true;

namespace {

// Drops what comes until the line has been silent for `quiet` (at most the
// time-out in all).
void drain_until_quiet(int64_t quiet) {
    using clock = std::chrono::steady_clock;
    int64_t timeout = serial.Timeout();
    auto give_up = clock::now() + std::chrono::microseconds(timeout);
    serial.SetTimeout(quiet < timeout ? quiet : timeout);
    unsigned char scrap[frame_size];
    while (clock::now() < give_up) {
        ssize_t waiting = serial.WaitForInput(frame_size);
        if (waiting <= 0) break;
        size_t part = waiting < frame_size ? static_cast<size_t>(waiting) : sizeof scrap;
        if (serial.Read(scrap, part) < static_cast<ssize_t>(part)) break;
    }
    serial.SetTimeout(timeout);
    forget_held();
}

}  // namespace

void let_line_go_quiet() { drain_until_quiet(quiet_us); }

namespace {

int timed_out() {
    bool any = held_count > 0 || received_in_exchange > 0;
    last_frame = held_count > 0 ? frame_state::cut : frame_state::timed_out;
    // What arrived stays at the front of the frame buffer, as the trace
    // shows it.
    if (held_count > 0 && held_count <= frame_size)
        std::memcpy(raw_data, held, static_cast<size_t>(held_count));
    timeout_message();
    // A late answer may still come after a silent time-out too, unless the
    // caller knows better (the speed negotiation's pauses take its place).
    if (any || !silent_time_outs_are_quiet) drain_until_quiet(after_timeout_quiet_us);
    forget_held();
    return 0;
}

// The first place from `search_from` on where a frame agrees, with more
// bytes read as the search needs them.  False after a time-out.
bool search_next_frame() {
    for (;;) {
        int at = search_from;
        while (at < held_count && held[at] != start_marker) ++at;
        if (at == held_count) {
            passed_over += held_count;
            held_count = 0;
            search_from = 0;
            if (!fill_to(frame_size)) return false;
            continue;
        }
        if (at > 0) {
            passed_over += at;
            drop_held(at);
        }
        search_from = 0;
        if (!fill_to(frame_size)) return false;
        if (frame_is_intact(held)) return true;
        search_from = 1;
    }
}

}  // namespace

int read_checked_frame() {
    bool found = search_from >= 0 ? search_next_frame() : fill_to(frame_size);
    if (!found) return timed_out();
    std::memcpy(raw_data, held, frame_size);
    if (search_from < 0 && !frame_is_intact(held)) {
        // Its bytes are kept: the next frame may begin inside them, when
        // this one lost a byte.
        last_frame = frame_state::damaged;
        search_from = 1;
        return frame_size;
    }
    drop_held(frame_size);
    search_from = -1;
    passed_over = 0;
    last_frame = frame_state::good;
    if (after_frame_read != nullptr) after_frame_read(raw_data);
    return frame_size;
}

bool last_frame_ends_answer() { return last_frame == frame_state::good && raw_data[2] == type_ack; }

bool read_to_answer_end() { return read_to_answer_close(nullptr).how == answer_close::acknowledged; }

int frames_passed_over(long long bytes) {
    if (bytes <= 0) return 0;
    long long frames = (bytes + frame_size / 2) / frame_size;
    long long off = bytes - frames * frame_size;
    if (frames == 0 || off > passed_over_slack || off < -passed_over_slack) return -1;
    return frames > answer_frame_bound ? -1 : static_cast<int>(frames);
}

answer_end read_to_answer_close(void (*on_good_frame)(long long passed_over_before)) {
    int64_t timeout = serial.Timeout();
    serial.SetTimeout(quiet_us < timeout ? quiet_us : timeout);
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
        if (search_from < 0 && !frame_is_intact(held)) {
            search_from = 1;
            damage_last = true;
            continue;
        }
        damage_last = false;
        ended = held[2] == type_ack;
        if (!ended) ++end.good_frames;
        end.passed_over_last = passed_over;
        passed_over = 0;
        if (after_frame_read != nullptr) after_frame_read(held);
        if (!ended && on_good_frame) {
            std::memcpy(raw_data, held, frame_size);
            on_good_frame(end.passed_over_last);
        }
        drop_held(frame_size);
        search_from = -1;
    }
    serial.SetTimeout(timeout);
    if (ended) {
        end.how = answer_close::acknowledged;
        return end;
    }
    end.passed_over_last = passed_over + held_count;
    forget_held();
    end.how = damage_last ? answer_close::damaged_close : answer_close::silent;
    return end;
}

long long bytes_received_ahead() { return held_count + static_cast<long long>(serial.Waiting()); }

bool next_frame_here() { return bytes_received_ahead() >= frame_size; }

void drop_waiting_input() {
    forget_held();
    serial.ClearInput();
    received_in_exchange = 0;
}
