// SPDX-License-Identifier: MIT

#include "driver/session/saved_picture.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include <string>

#include "driver/cli/options.h"
#include "driver/cli/picture_choice.h"
#include "driver/cli/view.h"
#include "driver/importer/download_record.h"
#include "driver/importer/outcome.h"
#include "driver/picture/damaged_copies.h"
#include "driver/picture/existing_picture.h"
#include "driver/picture/output_file.h"
#include "driver/picture/picture_assembly.h"
#include "driver/picture/picture_digest.h"
#include "driver/picture/picture_folder.h"
#include "driver/session/camera_paths.h"
#include "link/frame.h"
#include "protocol/requests.h"

namespace {

constexpr int prefix_byte = 14;  // above 19: a picture, otherwise a thumbnail
constexpr int prefix_threshold = 19;
constexpr int timestamp_at = 91;  // file data bytes 50 to 53
const char damaged_mark[] = ".damaged";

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

// The whole file went to disk ahead of the commit, in this attempt.
bool settled = false;
// The whole picture waits for its commit until the release is written.
bool commit_held = false;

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
    // With --new-only the picture may turn out imported before, and with
    // --since, --until or --thumbnails left out: a folder that is not there
    // yet waits to be made until the picture is saved.
    bool may_be_known =
        ((options.new_only && record_in_use()) || choice_reads_first_chunk()) && !here_decided;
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

// Whether the picture imported before is still where the record saw it
// saved: a regular file of its size (a link is not followed).
bool still_at(const char* saved_as, int file_size) {
    struct stat info {};
    return lstat(saved_as, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == file_size;
}

// With --since, --until or --thumbnails: whether the first chunk shows the
// picture outside the choice (then told, recorded and its temporary file
// removed).
bool left_out_by_choice() {
    if (!choice_reads_first_chunk()) return false;
    std::string why;
    bool thumbnail = std::strncmp(assembly_base_name(), "thm_", 4) == 0;
    if (choice_takes_first_chunk(shot.stamp, thumbnail, &why)) return false;
    std::printf("\nFile %s is left out by the choice (%s) - not transferred", file_path, why.c_str());
    std::fflush(stdout);
    output_discard();
    picture_outcome outcome;
    outcome.kind = outcome_kind::left_out;
    outcome.camera_path = file_path;
    outcome.reason = why.c_str();
    outcome.opened = true;
    record_outcome(outcome);
    return true;
}

void not_transferred_again(outcome_kind kind, const char* local, bool still_there = true) {
    output_discard();
    picture_outcome outcome;
    outcome.kind = kind;
    outcome.camera_path = file_path;
    outcome.local_name = local;
    outcome.still_there = still_there;
    record_outcome(outcome);
}

// The picture just saved whole, as the view shows it, for the lines about
// the damaged copies of it that it replaces.
char saved_as_shown[4096];

void damaged_copy_removed(const char* name) {
    view_damaged_copy_removed(file_path, shown_in_folder(name), saved_as_shown);
}

void damaged_copy_left(const char* name) {
    view_damaged_copy_left(file_path, shown_in_folder(name), saved_as_shown);
}

}  // namespace

// The picture goes to disk while the camera's closing frame is still on its
// way, once every byte is in: not while --skip-existing may yet find it
// already here.
void settle_when_whole() {
    if (!settled && !known_already_pending() && assembly_whole()) {
        output_settle();
        settled = true;
    }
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

void picture_attempt_begins() { settled = false; }

// With --skip-existing or --new-only, once the first chunk has come whole
// (never before): whether the picture is here already or was imported
// before.  The temporary file is then removed and no further chunk is asked
// for.
bool known_already(int file_size) {
    bool look_here = options.skip_existing;
    bool look_in_record = options.new_only && record_in_use();
    if (!(look_here || look_in_record || choice_reads_first_chunk()) || here_decided || !assembly_named())
        return false;
    if (!assembly_range_whole(0, first_chunk_length(file_size))) return false;
    here_decided = true;
    if (left_out_by_choice()) return true;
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
        not_transferred_again(outcome_kind::imported_before, saved_as, still_at(saved_as, file_size));
        return true;
    }
    settle_when_whole();
    return false;
}

bool known_already_decided() { return here_decided; }

bool known_already_pending() {
    return (options.skip_existing || options.new_only || choice_reads_first_chunk()) && !here_decided;
}

void report_lost_file(failure_kind kind, int error) {
    const char* reason = std::strerror(error);
    std::printf("\nFile %s (%s) not downloaded: %s; run again to fetch it", file_path,
                shown_in_folder(assembly_path()), reason);
    std::fflush(stdout);
    report_failure(kind, reason, error);
}

namespace {

// The picture whole in its folder as `name`: recorded as `kind`, and the
// damaged copies of it that earlier runs kept are seen to.
void whole_in_folder(outcome_kind kind, const char* name, const char* first_chunk, const char* whole,
                     bool on_disk) {
    picture_outcome outcome;
    outcome.kind = kind;
    outcome.camera_path = file_path;
    outcome.local_name = name;
    outcome.bytes = assembly_size();
    outcome.stamp = shot.stamp;
    outcome.time_text = shot.text;
    outcome.first_chunk_sha256 = first_chunk;
    outcome.sha256 = whole;
    outcome.on_disk = on_disk;
    outcome.recorded = kind == outcome_kind::already_here;
    record_outcome(outcome);
    std::snprintf(saved_as_shown, sizeof saved_as_shown, "%s", shown_in_folder(name));
    remove_damaged_copies(assembly_base_name(), name, damaged_copy_removed, damaged_copy_left);
}

// The whole picture gets its name, with the fsync and no-overwrite rules.
// With --new-only, when its whole bytes are in the folder already under one
// of its names (an earlier import that the record lacks), no copy is written
// beside them, and the record takes that file.  A run without it keeps the
// plain rule: a taken name gets the next free -N name.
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
    if (options.new_only && whole[0] != '\0' &&
        find_identical_picture(assembly_base_name(), assembly_size(), whole, path, sizeof path)) {
        output_discard();
        std::printf("\nFile %s is already here as %s - not saved again", file_path, shown_in_folder(path));
        std::fflush(stdout);
        whole_in_folder(outcome_kind::already_here, path, first_chunk, whole, sync_picture_folder());
        return;
    }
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
    whole_in_folder(outcome_kind::downloaded, path, first_chunk, whole, output_named_on_disk());
}

}  // namespace

void hold_commit() { commit_held = true; }

void commit_held_picture() {
    if (!commit_held) return;
    commit_held = false;
    commit_picture();
}

void download_begin_picture() {
    here_decided = false;
    creation_reported = false;
}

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
