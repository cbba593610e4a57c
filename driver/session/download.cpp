// SPDX-License-Identifier: MIT

#include "driver/session/download.h"

#include <cstdio>
#include <cstring>

#include "driver/cli/view.h"
#include "driver/picture/damaged_answer.h"
#include "driver/picture/output_file.h"
#include "driver/picture/picture_assembly.h"
#include "driver/session/camera_paths.h"
#include "driver/session/saved_picture.h"
#include "driver/session/stop_asked.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"
#include "protocol/requests.h"

namespace {

constexpr int first_data_at = body_start + chunk_header;  // frame byte 41
// How often one chunk request whose answer never began is written again
// before the attempt ends.
constexpr int chunk_repeat_bound = 4;

// One attempt's state.
struct attempt_state {
    long long file_size = 0;
    // Where the chunk whose request was last written again begins; -1 while
    // none was.
    long long repeated_at = -1;
};

attempt_state current;
bool attempt_timed_out = false;

enum class chunk_end {
    in_step,      // the camera's acknowledgement frame ended it
    empty,        // in step, and no frame brought data
    out_of_step,  // a time-out, or damage without an end in sight
    unanswered,   // a time-out, and not one byte came since the request
};

// Whether the last chunk answer carried exactly the length asked for, in
// good frames, or in frames that, the damaged ones at full size, fill it.
bool answer_exact = false;

// After data was placed: the picture may be whole now, and the view shows
// how far it is.
void data_placed() {
    settle_when_whole();
    view_download_progress(assembly_whole_bytes());
}

// File data of the frame in `raw_data`, from frame byte `from`, at `offset`
// of the picture, within the chunk that ends at `chunk_end`.
void take_data(long long offset, long long chunk_end, int from, int size) {
    if (size <= 0 || offset >= chunk_end) return;
    if (offset + size > chunk_end) size = static_cast<int>(chunk_end - offset);
    assembly_place(offset, raw_data + from, size);
    data_placed();
}

// Whether this camera's chunk answers have been seen to carry exactly the
// chunk length asked for: then the chunk's end tells where the frames after
// a damaged one belong.
bool answers_carry_what_was_asked = false;

// Reads one chunk answer and acknowledges it.  Its frames arrive in order,
// each with its body length, which places them; after a damaged frame the
// rest of the answer is missing and only read to its end.
chunk_end read_chunk(long long start, long long end, bool first_of_attempt) {
    assembly_begin_chunk();
    bool named_here = false;
    int got = read_frame();
    if (first_of_attempt) {
        std::printf("\nreadingfiledate n=%d\n", got);
        std::fflush(stdout);
    }
    answer_exact = false;
    if (got == 0) {
        attempt_timed_out = true;
        send_ack();
        return nothing_received_since_request() ? chunk_end::unanswered : chunk_end::out_of_step;
    }
    long long carried = 0;
    bool damaged = last_frame != frame_state::good;
    bool first_frame_damaged = damaged;
    // Whether every good frame before a damaged one was full.
    bool frames_full = true;
    long long at = start;
    if (answer_unclaimed()) {
        // It may be the late answer to an earlier request.
        if (damaged || last_frame_begins_answer(chunk_header)) read_to_answer_end();
        attempt_timed_out = true;
        send_ack();
        return chunk_end::out_of_step;
    }
    if (!damaged) {
        // The first frame is data whatever its type, but for the camera's
        // acknowledgement in its place.
        if (!last_frame_begins_answer(chunk_header)) {
            answer_in_step();
            send_ack();
            return chunk_end::empty;
        }
        if (start == 0 && !assembly_named()) {
            open_picture(static_cast<int>(current.file_size));
            named_here = true;
        }
        int size = bounded_body_length(raw_data) - chunk_header;
        frames_full = size + chunk_header == max_body;
        take_data(start, end, first_data_at, size);
        if (size > 0) at += size;
        carried = at - start;
    }
    if (!damaged && read_frame() == 0) {
        attempt_timed_out = true;
        send_ack();
        return chunk_end::out_of_step;
    }
    while (!damaged && !last_frame_ends_answer()) {
        if (last_frame != frame_state::good) {
            damaged = true;
            break;
        }
        int size = bounded_body_length(raw_data);
        frames_full = frames_full && size == max_body;
        take_data(at, end, body_start, size);
        at += size;
        carried += size;
        if (read_frame() == 0) {
            attempt_timed_out = true;
            send_ack();
            return chunk_end::out_of_step;
        }
        std::printf(".");
        // Frames that came together have their dots written together: the
        // trace is written out before every wait on the line, not at every
        // frame.
        if (!next_frame_here()) std::fflush(stdout);
    }
    if (damaged) {
        std::printf(
            "\nDamaged frame in the chunk answer: the good frames after it are placed by their count");
        std::fflush(stdout);
        damaged_answer_begin(at, end, first_frame_damaged, frames_full);
        answer_end close = read_to_answer_close(damaged_answer_note);
        send_ack();
        if (close.how == answer_close::silent) return chunk_end::out_of_step;
        answer_in_step();
        // Of an answer that came late, only good frames are used.
        if (answer_came_late()) return chunk_end::out_of_step;
        if (damaged_answer_place(close, answers_carry_what_was_asked) > 0) data_placed();
        answer_exact = damaged_answer_filled_chunk(at > start);
        return chunk_end::in_step;
    }
    send_ack();
    answer_in_step();
    answer_exact = carried == end - start && carried > 0;
    if (answer_exact) answers_carry_what_was_asked = true;
    // Every frame good, but not the data asked for: a frame may have been
    // lost whole, and the frames after it would be out of place.
    if (carried != end - start) {
        std::printf("\nThe chunk answer brought %lld of %lld bytes: not used", carried, end - start);
        std::fflush(stdout);
        assembly_drop_chunk();
        if (named_here) assembly_forget_name();
    }
    return carried > 0 ? chunk_end::in_step : chunk_end::empty;
}

void ask_for_chunk(int length) {
    put_le32(fdl_str + chunk_length_at, static_cast<uint32_t>(length));
    send(fdl_str, sizeof fdl_str);
}

// Whether the first chunk's answer can be provisional like any other: the
// picture was named, and --skip-existing or --new-only decided on it, in an
// earlier attempt.  Until then the first chunk decides both, and an answer
// that may be the next chunk's must not.
bool first_chunk_decided() { return assembly_named() && !known_already_pending(); }

// A chunk request may be written again when its answer never began: every
// chunk request of a download is the same bytes, so the camera cannot tell
// the second from the first.  Not for the first chunk before it named the
// picture (an attempt that begins again loses nothing then), nor for a
// camera seen late in this run: its answer to the first may still come;
// nor once a stop was asked for.
bool may_ask_again(chunk_end answer, long long start) {
    return answer == chunk_end::unanswered && (start > 0 || first_chunk_decided()) && !camera_seen_late() &&
           !stop_asked() && !exchanges_ended();
}

// Reads the answer to the chunk request just written, and writes the same
// request again, up to the bound, while no answer begins.  From the first
// repeat on, what the attempt places is provisional.
chunk_end read_chunk_asking_again(long long start, long long end) {
    chunk_end answer = read_chunk(start, end, start == 0);
    for (int repeats = 0; repeats < chunk_repeat_bound && may_ask_again(answer, start); ++repeats) {
        std::printf("\nNo answer to the chunk request: asking again");
        std::fflush(stdout);
        view_chunk_asked_again(file_path, static_cast<int>(start / chunk_size) + 1,
                               static_cast<int>((current.file_size + chunk_size - 1) / chunk_size));
        assembly_begin_provisional();
        current.repeated_at = start;
        ask_for_chunk(static_cast<int>(end - start));
        // Whether the attempt ends at a time-out is the repeat's to tell.
        attempt_timed_out = false;
        answer = read_chunk(start, end, false);
    }
    return answer == chunk_end::unanswered ? chunk_end::out_of_step : answer;
}

// Whether what came since a repeated chunk request can still be right after
// the chunk from `start` on: the camera answered only what it was asked, no
// more and no less.  A camera that served the request taken for lost is one
// chunk ahead: it answers the repeat as well (the second answer before the
// next request), or it runs out of chunks before the attempt does, and one
// answer carries less than was asked.
bool provisional_holds(chunk_end answer, long long start) {
    if (!assembly_provisional()) return true;
    if (answer != chunk_end::in_step || !answer_exact) return false;
    return start != current.repeated_at || !more_than_one_answer_came();
}

void drop_provisional() {
    if (!assembly_provisional()) return;
    std::printf("\nThe chunk answers after the repeated request were not shown to be in step: not used");
    std::fflush(stdout);
    assembly_drop_provisional();
    view_download_progress(assembly_whole_bytes());
}

// The chunks of one attempt, up to the last byte still missing; after a
// repeated request, up to the picture's last chunk, whose answer then
// confirms what came since.  `not_whole` when the attempt went its way,
// whether the picture is whole now or not.
download_end fetch_chunks(int file_size) {
    long long needed = assembly_needed_end();
    for (long long start = 0; start < needed || (assembly_provisional() && start < file_size);
         start += chunk_size) {
        // Nothing past the first chunk waits in memory.
        if (start > 0 && !release_held_picture()) return download_end::stopped;
        long long left = file_size - start;
        long long end = start + (left < chunk_size ? left : chunk_size);
        ask_for_chunk(static_cast<int>(end - start));
        chunk_end answer = read_chunk_asking_again(start, end);
        if (assembly_cannot_create()) {
            // Data before the name: not reported at the naming yet.
            report_cannot_create();
            return download_end::stopped;
        }
        if (assembly_disk_failed()) {
            int error = assembly_error();
            output_discard();
            report_lost_file(failure_kind::disk, error);
            return download_end::stopped;
        }
        if (start == 0 && answer != chunk_end::out_of_step && known_already(file_size))
            return download_end::already_here;
        if (known_already_decided() && !release_held_picture()) return download_end::stopped;
        if (!provisional_holds(answer, start)) return download_end::not_whole;
        // No further chunk after a chunk that brought no data: the camera
        // has no more to give, whatever size it reported, and asking on
        // would only take hours.  Nor once the exchange is out of step.
        if (answer != chunk_end::in_step) break;
    }
    // The picture's last chunk came as asked, in step, after a repeat: the
    // camera was not ahead.
    if (assembly_provisional()) assembly_confirm_provisional();
    return download_end::not_whole;
}

}  // namespace

download_end do_download(const unsigned char* file_handle, int file_size) {
    current = attempt_state{};
    picture_attempt_begins();
    attempt_timed_out = false;
    current.file_size = file_size;
    ++count;
    fdl_str[sequence_at] = count;
    std::memcpy(fdl_str + parameters_at, file_handle, handle_size);
    download_end ended = fetch_chunks(file_size);
    // Whatever ended the attempt, what it could not confirm goes.
    drop_provisional();
    if (ended != download_end::not_whole) {
        stop_picture_settled();
        return ended;
    }
    if (!assembly_whole()) return download_end::not_whole;
    hold_commit();
    stop_picture_settled();
    return download_end::whole;
}

bool download_timed_out() { return attempt_timed_out; }

void forget_chunk_answers_seen() { answers_carry_what_was_asked = false; }
