// SPDX-License-Identifier: MIT
// What the files of the view (view.h) share: its state, the texts of its
// advice, and the few helpers every part writes with.  Only the view's own
// files include it: view_messages.cpp (the messages), view_line.cpp (the live line
// and its fitting to the terminal), view_summary.cpp (the summary) and
// view_advice.cpp (the command line repeated in advice, the port's label,
// the advice after a permission denied).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/cli/view.h"
#include "driver/cli/visible_text.h"

namespace view_parts {

enum class view_mode { off, live, plain };

constexpr int line_size = 512;
constexpr int remembered_failures = 32;
inline constexpr long bits_per_second[] = {9600, 19200, 38400, 57600, 115200};
inline constexpr const char* failure_names[] = {"time-out", "disk", "cannot create", "damaged answers"};
constexpr int failure_kinds = 4;
// How a run again fetches only what is missing, after the fix that a disk
// error needs first: with the run's own --new-only and --skip-existing, or
// with --skip-existing when it had neither (a plain second run would fetch
// every picture again, each under a new name).
const char* fetch_again(fix_first fix = fix_first::nothing);

// Camera paths are shown with their unsafe bytes made visible.
constexpr size_t shown_path_size = visible_size(96);

// A camera-supplied text as the view shows it; a temporary that lives until
// the end of the statement that shows it.
struct shown {
    char text[shown_path_size];
    explicit shown(const char* camera_text) { visible_text(camera_text, text, sizeof text); }
};

struct failed_file {
    char camera_path[shown_path_size];
    failure_kind kind;
    fix_first fix;
};

struct view_state {
    view_mode mode = view_mode::off;
    double started = 0;
    char phase[line_size] = "";
    // Where the phase may end when it does not fit: after the words before
    // a name, or after a name (bytes, ascending); a name is shown whole or
    // not at all.
    int phase_ends[2] = {};
    int phase_end_count = 0;
    bool line_drawn = false;
    double last_draw = -1;
    // The download in progress.
    bool downloading = false;
    char camera_name[visible_size(24)] = "";  // the file name: at most 12 bytes from the camera
    char local_name[200] = "";
    int64_t file_size = 0;
    int64_t received = 0;
    double download_started = 0;
    // For the summary.
    int downloaded = 0;
    int64_t downloaded_bytes = 0;
    int skipped = 0;
    int already_here = 0;
    int imported_before = 0;
    int failed[failure_kinds] = {};
    failed_file failures[remembered_failures] = {};
    int failures_kept = 0;
    // Kept as .damaged.jpg after the last attempt.
    int damaged = 0;
    struct damaged_file {
        char camera_path[shown_path_size];
        char local_name[200];
    } damaged_files[remembered_failures] = {};
    // Damaged copies of earlier runs removed, their pictures whole now.
    int copies_removed = 0;
    struct removed_copy {
        char name[200];
        char whole_name[200];
    } removed_copies[remembered_failures] = {};
    // Damaged copies of earlier runs left, as too little of them came to
    // be sure they are of the picture whole now.
    int copies_left = 0;
    removed_copy left_copies[remembered_failures] = {};
    int folders_not_listed = 0;
    failed_file folders[remembered_failures] = {};
    int speed_index = -1;
    bool speed_answered = false;
    // How long the camera has been silent, while the live line names it.
    int waiting_seconds = 0;
    // Not fetched because the session ended early.
    int not_fetched = 0;
};

extern view_state view;

// The monotonic clock, in seconds.
double now();
void format_size(int64_t bytes, char* text, size_t size);
// A line that stays: above the status line on a terminal, plain elsewhere.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The live line (view_line.cpp): cleared, and drawn again (at most every
// tenth of a second unless `force`).
void clear_line();
void draw(bool force);

// A failed picture, for the summary (view_summary.cpp).
void remember_failure(const char* camera_path, failure_kind kind, fix_first fix);

// The advice (view_advice.cpp).
constexpr size_t port_label_size = 300;
// A device given by its path is the port itself; a numbered port is
// "serialN" on a device.
bool named_device(const char* port, const char* device);
// "serial1 (/dev/ttyS0)", or the device path alone.
void label_port(const char* port, const char* device, char (&label)[port_label_size]);
// Permission denied: which group to join, or who owns the device.
void say_permission_denied(const char* label, const char* device, int error);
// The command as the user gave it, for the advice that repeats it.
extern char given_command[512];

}  // namespace view_parts
