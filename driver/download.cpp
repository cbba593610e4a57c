// SPDX-License-Identifier: MIT

#include "driver/download.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/damaged_answer.h"
#include "driver/damaged_copies.h"
#include "driver/download_record.h"
#include "driver/existing_picture.h"
#include "driver/options.h"
#include "driver/outcome.h"
#include "driver/output_file.h"
#include "driver/picture_assembly.h"
#include "driver/picture_digest.h"
#include "driver/picture_folder.h"
#include "driver/view.h"
#include "driver/walk.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"
#include "protocol/requests.h"

namespace {

constexpr int first_data_at = body_start + chunk_header;  // frame byte 41
constexpr int prefix_byte = 14;                           // above 19: a picture, otherwise a thumbnail
constexpr int prefix_threshold = 19;
constexpr int timestamp_at = 91;  // file data bytes 50 to 53
const char damaged_mark[] = ".damaged";

// One attempt's state.
struct attempt_state {
    long long file_size = 0;
    bool settled = false;       // the whole file went to disk ahead of the commit
    bool checked_here = false;  // --skip-existing has decided
};

attempt_state current;
bool attempt_timed_out = false;
// Whether --skip-existing (or --new-only) decided on this picture in an
// earlier attempt.
bool here_decided = false;

// The picture's time stamp, as its name has it: it also gives its folder
// (--subfolders), its modification time, and the time in the record, the
// report and the hooks.
struct picture_time {
    uint32_t stamp = 0;
    tm when{};
    bool known = false;
    char text[32] = "";  // "2003-06-14T10:21:33Z"
};
picture_time shot;

enum class chunk_end {
    in_step,      // the camera's acknowledgement frame ended it
    empty,        // in step, and no frame brought data
    out_of_step,  // a time-out, or damage without an end in sight
};

// The picture goes to disk while the camera's closing frame is still on its
// way, once every byte is in: not while --skip-existing may yet find it
// already here.
void settle_when_whole() {
    bool may_be_here = (options.skip_existing || options.new_only) && !here_decided;
    if (!current.settled && !may_be_here && assembly_whole()) {
        output_settle();
        current.settled = true;
    }
}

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

// The picture's name comes from a good first frame of its first chunk: the
// prefix from the chunk header, the time from the file's own data.  False,
// with errno set, when the folder that --subfolders gives it cannot be made.
bool name_picture() {
    // Every unsigned 32-bit stamp, up to 2106, must fit: 64-bit time_t also
    // on 32-bit targets (_TIME_BITS=64, set for the whole build).
    static_assert(sizeof(time_t) >= 8, "a picture's stamp needs a 64-bit time_t");
    shot = picture_time{};
    shot.stamp = get_le32(raw_data + timestamp_at);
    time_t seconds = static_cast<time_t>(shot.stamp);
    char stamp[name_limit] = "";
    shot.known = gmtime_r(&seconds, &shot.when) != nullptr;
    if (shot.known) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &shot.when);
        std::strftime(shot.text, sizeof shot.text, "%Y-%m-%dT%H:%M:%SZ", &shot.when);
    }
    const char* prefix = raw_data[prefix_byte] > prefix_threshold ? "aut_" : "thm_";
    char base_name[name_limit];
    std::snprintf(base_name, sizeof base_name, "%s%s", prefix, stamp);
    // With --new-only the picture may turn out imported before: a folder
    // that is not there yet waits to be made until the picture is saved.
    bool may_be_known = options.new_only && record_in_use() && !here_decided;
    if (!enter_picture_folder(shot.known ? &shot.when : nullptr, !may_be_known)) return false;
    assembly_set_name(base_name);
    if (picture_folder_waits()) assembly_hold_file();
    return true;
}

// A name in the picture's folder as the trace and the view show it: after
// the subfolder that --subfolders gives it.
const char* shown_in_folder(const char* name) {
    static char shown[4096];
    shown_picture_path(name, shown, sizeof shown);
    return shown;
}

// `error`: the errno value of a disk error, 0 for another failure.
void report_failure(failure_kind kind, const char* reason, int error = 0) {
    picture_outcome outcome;
    outcome.kind = outcome_kind::failed;
    outcome.camera_path = file_path;
    outcome.failure = kind;
    outcome.reason = reason;
    outcome.fix = fix_for_error(error);
    record_outcome(outcome);
}

// The picture's folder (--subfolders) could not be made: which, and what
// is in its way.
void report_folder_not_made(int error) {
    char reason[1024];
    bool blocked = describe_folder_failure(error, reason, sizeof reason);
    report_failure(failure_kind::cannot_create, reason, blocked ? ENOTDIR : error);
}

// Whether the picture's file that could not be created has been reported.
bool creation_reported = false;

void trace_cannot_create() {
    std::printf("\nCannot create a file in %s for %s (%s): %s - not downloaded", picture_folder_description(),
                file_path, shown_in_folder(assembly_path()), std::strerror(assembly_error()));
    std::fflush(stdout);
}

// Once for the picture: its file, or the folder for it, cannot be made.
void report_cannot_create() {
    if (creation_reported) return;
    creation_reported = true;
    int error = assembly_error();
    if (!assembly_named() || picture_folder_waits())
        report_folder_not_made(error);
    else
        report_failure(failure_kind::cannot_create, std::strerror(error), error);
}

// A picture whose file waited until --new-only decided is to be saved: its
// folder and file are made now.  False (traced and reported) when they
// cannot be.
bool release_held_picture() {
    if (!assembly_file_held() || assembly_open_file()) return true;
    trace_cannot_create();
    report_cannot_create();
    return false;
}

void open_picture(int file_size) {
    bool named = name_picture();
    if (!named) assembly_refuse_file(errno);
    if (!named || (!assembly_file_held() && !assembly_open_file())) {
        trace_cannot_create();
        // Without a name, the download reports it once its chunk is read.
        if (named) report_cannot_create();
        return;
    }
    // Held until the file is made, when it waits.
    if (!options.no_shot_time) output_stamp(shot.stamp);
    std::printf("\nfile =%s", shown_in_folder(assembly_path()));
    std::fflush(stdout);
    view_download_start(file_path, shown_in_folder(assembly_path()), file_size);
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
    if (got == 0) {
        attempt_timed_out = true;
        send_ack();
        return chunk_end::out_of_step;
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
        return chunk_end::in_step;
    }
    send_ack();
    answer_in_step();
    if (carried == end - start && carried > 0) answers_carry_what_was_asked = true;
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

// The first chunk's length: what a picture is known by, with its size.
int first_chunk_length(int file_size) { return file_size < chunk_size ? file_size : chunk_size; }

// The first chunk's digest, by which the download record knows a picture.
void first_chunk_digest(int file_size, char (&text)[digest_text_size]) {
    digest_bytes(assembly_first_chunk(), static_cast<size_t>(first_chunk_length(file_size)), text);
}

// With --skip-existing: whether a local file is this picture (the size the
// camera reported, and the first chunk's bytes); its name in `local`.
bool found_here(int file_size, char (&local)[name_limit]) {
    return find_existing_picture(assembly_base_name(), file_size, assembly_first_chunk(),
                                 static_cast<size_t>(first_chunk_length(file_size)), local, sizeof local);
}

// With --new-only: whether the download record has a picture of this time
// stamp, size and first chunk, saved whole by an earlier run wherever it is
// now; where it went in `saved_as`.
bool found_in_record(int file_size, char (&saved_as)[4096]) {
    char first_chunk[digest_text_size];
    first_chunk_digest(file_size, first_chunk);
    return record_knows(shot.stamp, file_size, first_chunk, saved_as, sizeof saved_as);
}

void not_transferred_again(outcome_kind kind, const char* local) {
    output_discard();
    picture_outcome outcome;
    outcome.kind = kind;
    outcome.camera_path = file_path;
    outcome.local_name = local;
    record_outcome(outcome);
}

// With --skip-existing or --new-only, once the first chunk has come whole
// (never before): whether the picture is here already or was imported
// before.  The temporary file is then removed and no further chunk is asked
// for.
bool known_already(int file_size) {
    bool look_here = options.skip_existing;
    bool look_in_record = options.new_only && record_in_use();
    if (!(look_here || look_in_record) || here_decided || !assembly_named()) return false;
    if (!assembly_range_whole(0, first_chunk_length(file_size))) return false;
    here_decided = true;
    char local[name_limit];
    if (look_here && found_here(file_size, local)) {
        std::printf("\nFile %s is already here as %s - not transferred again", file_path,
                    shown_in_folder(local));
        std::fflush(stdout);
        not_transferred_again(outcome_kind::already_here, local);
        return true;
    }
    char saved_as[4096];
    if (look_in_record && found_in_record(file_size, saved_as)) {
        std::printf("\nFile %s was imported before as %s - not transferred again", file_path, saved_as);
        std::fflush(stdout);
        not_transferred_again(outcome_kind::imported_before, saved_as);
        return true;
    }
    settle_when_whole();
    return false;
}

void ask_for_chunk(int length) {
    put_le32(fdl_str + chunk_length_at, static_cast<uint32_t>(length));
    send(fdl_str, sizeof fdl_str);
}

void report_lost_file(failure_kind kind, int error) {
    const char* reason = std::strerror(error);
    std::printf("\nFile %s (%s) not downloaded: %s; run again to fetch it", file_path,
                shown_in_folder(assembly_path()), reason);
    std::fflush(stdout);
    report_failure(kind, reason, error);
}

// The picture just saved whole, as the view shows it, for the lines about
// the damaged copies of it that it replaces.
char saved_as_shown[4096];

void damaged_copy_removed(const char* name) {
    view_damaged_copy_removed(file_path, shown_in_folder(name), saved_as_shown);
}

// The whole picture gets its name, with the fsync and no-overwrite rules.
void commit_picture() {
    char planned[name_limit];
    std::snprintf(planned, sizeof planned, "%s", assembly_path());
    char path[name_limit];
    std::memcpy(path, planned, sizeof path);
    // The digests of what goes to disk, for the download record and the
    // report.
    char first_chunk[digest_text_size];
    char whole[digest_text_size];
    first_chunk_digest(static_cast<int>(assembly_size()), first_chunk);
    output_digest(whole);
    if (!output_commit(assembly_base_name(), path)) {
        report_lost_file(failure_kind::disk, errno);
        return;
    }
    if (std::strcmp(planned, path) != 0) {
        char shown_planned[4096];
        std::snprintf(shown_planned, sizeof shown_planned, "%s", shown_in_folder(planned));
        std::printf("\nThe name %s was taken meanwhile: saved as %s", shown_planned, shown_in_folder(path));
        std::fflush(stdout);
    }
    picture_outcome outcome;
    outcome.kind = outcome_kind::downloaded;
    outcome.camera_path = file_path;
    outcome.local_name = path;
    outcome.bytes = assembly_size();
    outcome.stamp = shot.stamp;
    outcome.time_text = shot.text;
    outcome.first_chunk_sha256 = first_chunk;
    outcome.sha256 = whole;
    outcome.on_disk = output_named_on_disk();
    record_outcome(outcome);
    std::snprintf(saved_as_shown, sizeof saved_as_shown, "%s", shown_in_folder(path));
    remove_damaged_copies(assembly_base_name(), path, damaged_copy_removed);
}

}  // namespace

download_end do_download(const unsigned char* file_handle, int file_size) {
    current = attempt_state{};
    attempt_timed_out = false;
    current.file_size = file_size;
    ++count;
    fdl_str[sequence_at] = count;
    std::memcpy(fdl_str + parameters_at, file_handle, handle_size);
    long long needed = assembly_needed_end();
    for (long long start = 0; start < needed; start += chunk_size) {
        // Nothing past the first chunk waits in memory.
        if (start > 0 && !release_held_picture()) return download_end::stopped;
        long long left = file_size - start;
        long long end = start + (left < chunk_size ? left : chunk_size);
        ask_for_chunk(static_cast<int>(end - start));
        chunk_end answer = read_chunk(start, end, start == 0);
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
        if (here_decided && !release_held_picture()) return download_end::stopped;
        // No further chunk after a chunk that brought no data: the camera
        // has no more to give, whatever size it reported, and asking on
        // would only take hours.  Nor once the exchange is out of step.
        if (answer != chunk_end::in_step) break;
    }
    if (!assembly_whole()) return download_end::not_whole;
    commit_picture();
    return download_end::whole;
}

void download_begin_picture() {
    here_decided = false;
    creation_reported = false;
}

bool download_timed_out() { return attempt_timed_out; }

void forget_chunk_answers_seen() { answers_carry_what_was_asked = false; }

void give_up_picture(const char* reason, bool replies_damaged) {
    // What came is kept as .damaged.jpg, in its folder.
    if (assembly_named() && !release_held_picture()) return;
    failure_kind kind = replies_damaged ? failure_kind::damaged : failure_kind::time_out;
    if (!assembly_file_open()) {
        std::printf("\nFile %s not downloaded: %s; run again to fetch it", file_path, reason);
        std::fflush(stdout);
        report_failure(kind, reason);
        return;
    }
    if (!assembly_named()) {
        output_discard();
        std::printf("\nFile %s not downloaded: its first chunk never came whole", file_path);
        std::fflush(stdout);
        report_failure(failure_kind::damaged, "its first chunk never came whole");
        return;
    }
    // "<name without .jpg>.damaged.jpg": the naming rule and --skip-existing
    // never take it for a picture.
    char base[name_limit];
    std::snprintf(base, sizeof base, "%s", assembly_path());
    size_t length = std::strlen(base);
    if (length >= 4) base[length - 4] = '\0';
    if (std::strlen(base) + sizeof damaged_mark < sizeof base) std::strcat(base, damaged_mark);
    char path[name_limit];
    std::snprintf(path, sizeof path, "%s.jpg", base);
    if (!output_commit(base, path)) {
        report_lost_file(failure_kind::disk, errno);
        return;
    }
    damaged_copy_kept(path);
    std::printf("\nFile %s not whole after the last attempt: %lld of %lld bytes came whole, kept as %s",
                file_path, assembly_whole_bytes(), assembly_size(), shown_in_folder(path));
    std::fflush(stdout);
    picture_outcome outcome;
    outcome.kind = outcome_kind::damaged;
    outcome.camera_path = file_path;
    outcome.local_name = path;
    outcome.bytes = assembly_whole_bytes();
    outcome.file_size = assembly_size();
    record_outcome(outcome);
}
