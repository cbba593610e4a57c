// SPDX-License-Identifier: MIT
// A person's view of the run on standard error: what the run is doing, how
// far a download has come, what went wrong and what to do about it, and a
// summary at the end.  Standard output, the trace, is never touched.
//
// On a terminal the status line is redrawn in place; elsewhere one plain
// line per file and the summary.  MIRVALE_QUIET set and not empty silences
// it all.  Camera-supplied texts (folder and file names, paths) are shown
// with their control characters and bytes above 0x7E made visible; local
// paths (given, made from a pattern, or read from the record) and the texts
// that hold them keep their characters, with their control characters and
// bytes of no UTF-8 made visible.
#pragma once

#include <cstdint>

enum class failure_kind { time_out, disk, cannot_create, damaged };

// What a person must set right before a run again can save a picture that
// failed: nothing (a time-out, damaged answers), what is in the way of its
// folder, the space on the disk, the permission to write.
enum class fix_first { nothing, what_is_in_the_way, space, permission };
// The fix that a disk error (an errno value) needs.
fix_first fix_for_error(int error);

void view_start();
// The command as the user gave it, repeated in advice.
void view_command_line(int argc, char** argv);
void view_phase(const char* format, ...) __attribute__((format(printf, 1, 2)));
void view_walking(const char* folder_path);
// The live line while the port is opened and the camera greets: the port,
// and its device where the port is numbered.
void view_connecting(const char* port, const char* device);

// How the speed argument `given` was read: its first character, starting
// index `index`; and the port argument `given`, port `number`.
void view_speed_argument(const char* given, int index);
void view_port_argument(const char* given, int number);
// The port argument `given` is no port number: the run ends.
void view_port_refused(const char* given);

// Standard output is a terminal and no longer gets the trace; says why and
// how to keep it.  `same_terminal_as_trace`: standard error is that terminal.
void view_trace_withheld(bool same_terminal_as_trace);
// How many temporary files of earlier runs were removed (nothing for none).
void view_stale_files_removed(int removed);

// Errors a person can act on, each said once.
void view_open_failed(const char* port, const char* device, int error);
// `cts_low`: the port's CTS line reads low while flow control is on, so
// nothing the program wrote could leave.
void view_no_greeting(const char* port, const char* device, bool cts_low);
// No speed attempt was answered: `damaged`, an answer came damaged;
// `improper`, something answered, but not as the camera does.
void view_no_speed(bool damaged, bool improper);
// `in_the_way`: what keeps the folder from being made, or null.
void view_no_folder(const char* folder, const char* reason, const char* in_the_way);
// Whether any speed attempt was answered.
bool view_speed_found();

void view_speed_attempt(int index);
void view_speed_answered(int index);

void view_download_start(const char* camera_path, const char* local_name, int64_t file_size);
void view_download_progress(int64_t received);
void view_download_done(const char* camera_path, const char* local_name, int64_t bytes);
void view_download_failed(const char* camera_path, failure_kind kind, const char* detail, fix_first fix);
void view_skipped(const char* camera_path);
// Not whole after its last attempt: what came is kept as `local_name` (a
// ".damaged.jpg" file), `whole_bytes` of `reported` bytes in good frames.
void view_download_damaged(const char* camera_path, const char* local_name, int64_t whole_bytes,
                           int64_t reported);
// An earlier run's damaged copy `removed_name` of the picture at
// `camera_path` was removed: the picture is whole now as `whole_name`.
void view_damaged_copy_removed(const char* camera_path, const char* removed_name, const char* whole_name);
// An earlier run's damaged copy that holds nothing but the bytes of the
// picture now whole, too few of them to be sure: left, and named as one
// that can go.
void view_damaged_copy_left(const char* camera_path, const char* left_name, const char* whole_name);
// What is tried again, for the words in which the view says it.
enum class repeated_unit {
    identification,   // the camera's first answer
    disk_query,       // which disks the camera has
    disk_selection,   // the camera's disk taken into use
    folder_listing,   // a folder opened, prepared and listed
    folder_release,   // a folder closed on the camera
    picture_release,  // a picture closed on the camera
};
// A unit other than a picture tried again: attempt `attempt`; `camera_path`
// names the folder or picture (nullptr for the requests of the camera).
void view_attempt(repeated_unit unit, const char* camera_path, int attempt);
// A picture fetched again: attempt `attempt`, with `whole_bytes` of `size`
// come whole so far and `frames_to_go` frames missing (-1: its size is not
// known yet).
void view_picture_attempt(const char* camera_path, int attempt, int64_t whole_bytes, int64_t size,
                          int frames_to_go);
// The request for part `part` (of `parts`) of the picture at `camera_path`
// written again, its answer never having begun.
void view_chunk_asked_again(const char* camera_path, int part, int parts);
// A folder whose listing never arrived whole.
void view_folder_not_listed(const char* folder_path);
// --skip-existing found the picture in the folder under `local_name`.
void view_already_here(const char* camera_path, const char* local_name);

// --new-only found the picture in the download record, saved as `saved_as`;
// `still_there`: whether its file is there yet, or was moved or deleted.
void view_imported_before(const char* camera_path, const char* saved_as, bool still_there);
// The choice (--since, --until, --thumbnails) left out the picture after
// its first chunk, `why`.
void view_left_out(const char* camera_path, const char* why);
// A line of the program's own (a warning, a hook that failed), said once.
void view_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clears the status line before the program writes a line of its own to a
// stream that may be the same terminal (--list); it comes back at the next
// redraw.
void view_make_room();

// The live line names the wait while the camera has been silent `seconds`
// (0: it is not waiting, or not for long).
void view_waiting_for_camera(int seconds);
// The session ended before the walk was done: the camera stopped answering,
// or the serial device at `device` went away.  Then, once, what was not
// fetched: `first` (a folder when `first_is_folder`) and how many pictures
// and folders in all, for the summary too.
void view_camera_silent();
void view_device_gone(const char* device);
void view_not_fetched(const char* first, bool first_is_folder, int pictures, int folders);

// The summary; also ends a status line that is being redrawn.
void view_finish();
// The summary of --list: the files listed and their total size.
void view_finish_list(int files, int64_t bytes);
// A stop asked for by a signal: the view says what it still waits for, about
// `seconds` at the line's rate.  `output_closed`: the signal came from
// writing to a closed pipe.
void view_stopping(bool output_closed, int seconds);
// The stop is done; `unfinished_camera_path`: the picture that was being
// fetched, or nullptr when none was in progress; `partial_removed`: what
// had come of it was removed.
void view_stopped(const char* unfinished_camera_path, bool partial_removed);
// The terminal's size changed (from the SIGWINCH handler).
void view_width_changed_from_signal();
// Ends the status line from a signal handler (async-signal-safe).
// `output_closed`: the signal came from writing to a closed pipe;
// `removed_download`: a partial picture was removed.
void view_interrupted_from_signal(bool output_closed, bool removed_download);
