// SPDX-License-Identifier: MIT

#include "driver/download.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/download_record.h"
#include "driver/existing_picture.h"
#include "driver/options.h"
#include "driver/output_file.h"
#include "driver/picture_digest.h"
#include "driver/picture_folder.h"
#include "driver/picture_hooks.h"
#include "driver/run_report.h"
#include "driver/view.h"
#include "driver/walk.h"
#include "link/frame.h"
#include "protocol/requests.h"

namespace {

constexpr int chunk_header = 36;  // body bytes of a chunk's first frame that are not file data
constexpr int first_data_at = body_start + chunk_header;  // frame byte 41
constexpr int prefix_byte = 14;                           // above 19: a picture, otherwise a thumbnail
constexpr int prefix_threshold = 19;
constexpr int timestamp_at = 91;     // file data bytes 50 to 53
constexpr int handle_at = 20;        // template index of frame byte 21
constexpr int chunk_length_at = 24;  // frame bytes 25-28
constexpr int sequence_at = 16;      // frame byte 17

// One download's state, from the first frame to the end.
struct download {
    bool file_open = false;  // the temporary file exists and takes the data
    bool disk_failed = false;
    bool timed_out = false;
    long long received = 0;  // file data bytes that the frames carried
    long long file_size = 0;
    bool last_chunk = false;  // the last chunk request has been written
    bool settled = false;     // the whole file went to disk ahead of the commit
    int bad_frames = 0;       // frames whose markers or CRC were wrong
    bool first_chunk_done = false;
    // The first chunk's data, kept for --skip-existing.
    unsigned char first_chunk[chunk_size] = {};
    int first_chunk_length = 0;
    bool first_chunk_overflow = false;
    char base_name[name_limit] = {};
    char path[name_limit] = {};  // the name in its folder (picture_folder.h)
    // The picture's time stamp, as the name has it.
    uint32_t stamp = 0;
    tm when{};
    bool when_known = false;
    char time_text[name_limit] = "";  // "2003-06-14T10:21:33Z"
};

constexpr size_t local_path_size = 4096;

download current;
int pictures_lost = 0;

void keep_first_chunk(int from, int size) {
    if (current.first_chunk_done || current.first_chunk_overflow) return;
    if (size > chunk_size - current.first_chunk_length) {
        current.first_chunk_overflow = true;
        return;
    }
    std::memcpy(current.first_chunk + current.first_chunk_length, raw_data + from, size);
    current.first_chunk_length += size;
}

void take_data(int from, int size) {
    if (size <= 0) return;
    current.received += size;
    if (options.skip_existing) keep_first_chunk(from, size);
    digest_add(raw_data + from, static_cast<size_t>(size), !current.first_chunk_done);
    if (current.file_open && !current.disk_failed && !output_write(raw_data + from, size))
        current.disk_failed = true;
    // The whole file is in: it goes to disk while the camera's closing frame
    // is still on its way, not after it.  Not while --skip-existing or
    // --new-only may yet find it already here or imported before.
    bool may_be_here = (options.skip_existing || options.new_only) && !current.first_chunk_done;
    if (current.file_open && current.last_chunk && !current.settled && !may_be_here &&
        current.received >= current.file_size) {
        output_settle();
        current.settled = true;
    }
    view_download_progress(current.received);
}

void check_frame() {
    if (!frame_is_intact(raw_data)) ++current.bad_frames;
}

// The first frame of a chunk reply carries a chunk header before the data.
void take_first_frame() {
    check_frame();
    take_data(first_data_at, bounded_body_length(raw_data) - chunk_header);
}

// Reads the rest of a chunk reply up to the camera's closing frame and
// acknowledges it.  False when a read timed out.
bool finish_chunk() {
    if (read_frame() == 0) return false;
    while (raw_data[2] != type_ack) {
        check_frame();
        take_data(body_start, bounded_body_length(raw_data));
        if (read_frame() == 0) return false;
        std::printf(".");
        std::fflush(stdout);
    }
    send_ack();
    return true;
}

// The picture's path below the output folder, as the trace and the view
// show it: its name, after the subfolder that --subfolders gives it.
const char* shown_path() {
    static char shown[local_path_size];
    shown_picture_path(current.path, shown, sizeof shown);
    return shown;
}

// The picture's name comes from the first frame of its first chunk: the
// prefix from the chunk header, the time from the file's own data.  The
// same broken-down time gives its folder (--subfolders), its modification
// time and the time in the report.  False, with errno set, when its folder
// cannot be made.
bool name_picture() {
    // Every unsigned 32-bit stamp, up to 2106, must fit: 64-bit time_t also
    // on 32-bit targets (_TIME_BITS=64, set for the whole build).
    static_assert(sizeof(time_t) >= 8, "a picture's stamp needs a 64-bit time_t");
    current.stamp = get_le32(raw_data + timestamp_at);
    time_t seconds = static_cast<time_t>(current.stamp);
    char stamp[name_limit] = "";
    current.when_known = gmtime_r(&seconds, &current.when) != nullptr;
    if (current.when_known) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &current.when);
        std::strftime(current.time_text, sizeof current.time_text, "%Y-%m-%dT%H:%M:%SZ", &current.when);
    }
    const char* prefix = raw_data[prefix_byte] > prefix_threshold ? "aut_" : "thm_";
    std::snprintf(current.base_name, sizeof current.base_name, "%s%s", prefix, stamp);
    if (!enter_picture_folder(current.when_known ? &current.when : nullptr)) return false;
    plan_picture_path(current.base_name, current.path);
    return true;
}

// --- the outcome of each picture: the view, the report, the record, hooks -

void picture_failed(const char* camera_path, failure_kind kind, const char* reason) {
    ++pictures_lost;
    view_download_failed(camera_path, kind, reason);
    report_failed(camera_path, reason);
}

// Saved under its final name: whole, or with another size than reported or
// frames whose CRC was wrong.
void picture_saved(int file_size) {
    char absolute[local_path_size];
    absolute_picture_path(current.path, absolute, sizeof absolute);
    if (current.received != file_size || current.bad_frames > 0) {
        ++pictures_lost;
        std::printf("\nFile %s received %lld bytes of %d reported, %d frames with a bad CRC", shown_path(),
                    current.received, file_size, current.bad_frames);
        std::fflush(stdout);
        view_download_not_whole(file_path, current.received, file_size, current.bad_frames);
        report_damaged(file_path, absolute, current.received, file_size);
        return;
    }
    char first_chunk[digest_text_size];
    char whole[digest_text_size];
    digest_first_chunk(first_chunk);
    digest_whole(whole);
    record_add({current.stamp, current.received, first_chunk, whole, file_path, absolute});
    hook_remember(absolute, file_path, current.received, current.time_text);
    report_saved(file_path, absolute, current.received, current.time_text, whole);
}

void open_picture(int file_size) {
    if (!name_picture() || !output_create()) {
        const char* reason = std::strerror(errno);
        std::printf("\nCannot create a file in %s for %s (%s): %s - not downloaded",
                    picture_folder_description(), file_path, shown_path(), reason);
        std::fflush(stdout);
        picture_failed(file_path, failure_kind::cannot_create, reason);
        return;
    }
    current.file_open = true;
    if (!options.no_shot_time) output_stamp(current.stamp);
    std::printf("\nfile =%s", shown_path());
    std::fflush(stdout);
    view_download_start(file_path, shown_path(), file_size);
}

void report_lost_file(failure_kind kind, const char* reason) {
    std::printf("\nFile %s (%s) not downloaded: %s; run again to fetch it", file_path, shown_path(), reason);
    std::fflush(stdout);
    picture_failed(file_path, kind, reason);
}

void finish_picture(int file_size) {
    if (!current.file_open) return;
    if (current.timed_out) {
        output_discard();
        report_lost_file(failure_kind::time_out, "the camera stopped answering");
        return;
    }
    if (current.disk_failed) {
        int error = output_error();
        output_discard();
        report_lost_file(failure_kind::disk, std::strerror(error));
        return;
    }
    char planned[local_path_size];
    std::snprintf(planned, sizeof planned, "%s", shown_path());
    if (!output_commit(current.base_name, current.path)) {
        report_lost_file(failure_kind::disk, std::strerror(errno));
        return;
    }
    if (std::strcmp(planned, shown_path()) != 0) {
        std::printf("\nThe name %s was taken meanwhile: saved as %s", planned, shown_path());
        std::fflush(stdout);
    }
    view_download_done(file_path, shown_path(), current.received);
    picture_saved(file_size);
}

// With --skip-existing, after the first chunk: whether a local file is this
// picture (the size the camera reported, and the first chunk's bytes, kept
// whether or not the temporary file took them).  The temporary file is then
// removed and no further chunk is asked for.
bool already_here(int file_size) {
    current.first_chunk_done = true;
    if (!options.skip_existing || !current.file_open) return false;
    int asked = file_size < chunk_size ? file_size : chunk_size;
    if (current.first_chunk_overflow || current.bad_frames > 0 || current.first_chunk_length != asked)
        return false;
    char local[name_limit];
    if (!find_existing_picture(current.base_name, file_size, current.first_chunk,
                               static_cast<size_t>(current.first_chunk_length), local, sizeof local))
        return false;
    output_discard();
    current.file_open = false;
    char shown[local_path_size];
    shown_picture_path(local, shown, sizeof shown);
    std::printf("\nFile %s is already here as %s - not transferred again", file_path, shown);
    std::fflush(stdout);
    view_already_here(file_path, shown);
    absolute_picture_path(local, shown, sizeof shown);
    report_already_here(file_path, shown);
    return true;
}

// With --new-only, after the first chunk: whether the download record has a
// picture of this time stamp, size and first chunk, saved whole by an
// earlier run wherever it is now.  The temporary file is then removed and
// no further chunk is asked for.
bool imported_before(int file_size) {
    if (!options.new_only || !current.file_open || !record_in_use()) return false;
    int asked = file_size < chunk_size ? file_size : chunk_size;
    if (current.bad_frames > 0 || current.received != asked) return false;
    char first_chunk[digest_text_size];
    digest_first_chunk(first_chunk);
    char saved_as[local_path_size];
    if (!record_knows(current.stamp, file_size, first_chunk, saved_as, sizeof saved_as)) return false;
    output_discard();
    current.file_open = false;
    std::printf("\nFile %s was imported before as %s - not transferred again", file_path, saved_as);
    std::fflush(stdout);
    view_imported_before(file_path, saved_as);
    report_imported_before(file_path, saved_as);
    return true;
}

void ask_for_chunk(int length) {
    put_le32(fdl_str + chunk_length_at, static_cast<uint32_t>(length));
    send(fdl_str, sizeof fdl_str);
}

}  // namespace

void do_download(const unsigned char* file_handle, int file_size) {
    current = download{};
    current.file_size = file_size;
    ++count;
    fdl_str[sequence_at] = count;
    std::memcpy(fdl_str + handle_at, file_handle, handle_size);
    int remaining = file_size - chunk_size;  // 0 or less once the last chunk is asked for

    ask_for_chunk(file_size < chunk_size ? file_size : chunk_size);
    current.last_chunk = remaining <= 0;
    int got = read_frame();
    std::printf("\nreadingfiledate n=%d\n", got);
    std::fflush(stdout);
    if (got == 0) {
        std::printf("\nFile %s not downloaded: the camera stopped answering; run again to fetch it",
                    file_path);
        std::fflush(stdout);
        picture_failed(file_path, failure_kind::time_out, "the camera stopped answering");
        send_ack();
        return;
    }
    digest_start();
    open_picture(file_size);
    take_first_frame();
    bool in_step = finish_chunk();
    if (in_step && (already_here(file_size) || imported_before(file_size))) return;
    long long before_chunk = 0;
    // No further chunk once the file cannot be completed: the camera's
    // answer to the last request has been read, so the exchange stays in step.
    // Nor once a whole chunk brought no data: the camera has no more to give,
    // whatever size it reported, and asking on would only take hours.
    while (in_step && remaining > 0 && current.file_open && !current.disk_failed &&
           current.received > before_chunk) {
        before_chunk = current.received;
        ask_for_chunk(remaining < chunk_size ? remaining : chunk_size);
        remaining -= chunk_size;
        current.last_chunk = remaining <= 0;
        if (read_frame() == 0) {
            in_step = false;
            break;
        }
        take_first_frame();
        in_step = finish_chunk();
    }
    if (!in_step) {
        current.timed_out = true;
        send_ack();
    }
    finish_picture(file_size);
}

void size_unanswered(const char* camera_path) {
    picture_failed(camera_path, failure_kind::time_out, "no answer to its size request");
}

void empty_file_skipped(const char* camera_path) {
    view_skipped(camera_path);
    report_skipped(camera_path);
}

bool every_picture_whole() { return pictures_lost == 0; }
