// SPDX-License-Identifier: MIT
// The messages of the run: what a person reads on standard error as it goes.

#include "driver/cli/view.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <unistd.h>

#include "driver/cli/options.h"
#include "driver/cli/view_parts.h"
#include "driver/cli/visible_text.h"
#include "link/terminal.h"

namespace view_parts {

// Turns the events of a run into lines on standard error and keeps the counts that the summary
// reads at the end. An event typically updates the shared `view`, then passes its text to say(),
// which clears the live line and writes a line that stays; draw() then brings the live line back.
// view_start() has to come first: it resets `view` and picks the mode, and until then the mode is
// off and say() prints nothing. In off mode only the output is held back: the counters and flags
// still change, so callers can rely on them in a quiet run.
view_state view;

// Only differences between two calls mean anything. The monotonic clock does not jump when the
// system time is set, so elapsed times stay right. 5 s and 250000000 ns give 5.25.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The unit changes at 1024 and at 1024 * 1024 bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 1048576 gives "1.0 MB". A text longer than `size` is cut, still with its terminator.
void format_size(int64_t bytes, char* text, size_t size) {
    if (bytes < 1024)
        std::snprintf(text, size, "%lld B", static_cast<long long>(bytes));
    else if (bytes < INT64_C(1024) * 1024)
        std::snprintf(text, size, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, size, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// A line that stays: above the status line on a terminal, plain elsewhere.
void say(const char* format, ...) {
    // Leaves before anything is written or formatted, so callers need no check of their own unless
    // they write to stderr directly.
    if (view.mode == view_mode::off) return;
    // The live line has to go first, or the message would be written onto the end of it.
    clear_line();
    std::fputs("mirvale: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    view.last_draw = -1;  // the status line comes back at the next chance
}

}  // namespace view_parts

using namespace view_parts;

namespace {

// The part after the last backslash of a camera path.
const char* leaf(const char* camera_path) {
    // "\A\B.JPG" gives "B.JPG"; a path without a backslash is returned whole. The result points
    // into the argument and lives only as long as it does.
    const char* slash = std::strrchr(camera_path, '\\');
    return slash ? slash + 1 : camera_path;
}

}  // namespace

void view_start() {
    // Drops every count, list and flag of an earlier run, and sets the mode to off until it is
    // chosen below.
    view = view_state{};
    view.started = now();
    const char* quiet = std::getenv("MIRVALE_QUIET");
    // Being quiet wins over the terminal check. Any text that is not empty counts, even "0"; a
    // variable set to nothing is the same as one not set.
    if (quiet != nullptr && quiet[0] != '\0')
        view.mode = view_mode::off;
    else if (!is_terminal(STDERR_FILENO))
        view.mode = view_mode::plain;
    else
        view.mode = view_mode::live;
}

// Sets the words of the live line and shows them at once. A phase longer than the buffer is cut at
// line_size - 1 bytes.
void view_phase(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(view.phase, sizeof view.phase, format, arguments);
    va_end(arguments);
    // The ends recorded for an earlier phase are offsets into its text and would cut this one at
    // the wrong places.
    view.phase_end_count = 0;
    draw(true);
}

namespace {

// A phase of words followed by names: where it does not fit, the live line
// leaves out its last parts, each whole.
void view_phase_in_parts(const char* words, const char* first_name, const char* second_name) {
    std::snprintf(view.phase, sizeof view.phase, "%s", words);
    view.phase_end_count = 0;
    // Each name is appended after its start is recorded as a place to cut. "connecting to the
    // camera" is 24 bytes, so " on serial1" records 24 and brings the length to 35, and a device
    // after it records 35. The first null ends the list, so a null first name would drop the
    // second one too.
    for (const char* part : {first_name, second_name}) {
        if (part == nullptr) break;
        // At most sizeof view.phase - 1, as snprintf always terminates the text, so the size left
        // for the next part is never zero.
        size_t used = std::strlen(view.phase);
        view.phase_ends[view.phase_end_count++] = static_cast<int>(used);
        std::snprintf(view.phase + used, sizeof view.phase - used, "%s", part);
    }
    draw(true);
}

}  // namespace

void view_walking(const char* folder_path) {
    // One byte more than a shown path, for the space that sets the name off from "walking". The
    // space belongs to the name, so that both are left out together.
    char folder[shown_path_size + 1];
    std::snprintf(folder, sizeof folder, " %s", shown(folder_path).text);
    view_phase_in_parts("walking", folder, nullptr);
}

void view_connecting(const char* port, const char* device) {
    // Ports and devices come from this computer, not from the camera, so valid UTF-8 in them stays
    // readable; only the other unprintable bytes become "\xHH".
    char shown_port[port_label_size], shown_device[port_label_size];
    visible_local_text(port, shown_port, sizeof shown_port);
    visible_local_text(device, shown_device, sizeof shown_device);
    // The 4 extra bytes hold " on "; the 3 of on_device hold the space and the two parentheses.
    // The terminator is already counted in port_label_size.
    char on_port[port_label_size + 4];
    std::snprintf(on_port, sizeof on_port, " on %s", shown_port);
    char on_device[port_label_size + 3];
    std::snprintf(on_device, sizeof on_device, " (%s)", shown_device);
    view_phase_in_parts("connecting to the camera", on_port,
                        named_device(port, device) ? nullptr : on_device);
}

// Tells which speed the run starts at and why. `index` is the speed already chosen, and must be 0
// to 4 as it indexes bits_per_second.
void view_speed_argument(const char* given, int index) {
    constexpr char indexes[] = "(the indexes: 0 9600, 1 19200, 2 38400, 3 57600, 4 115200 bps)";
    // A string of one character, or an empty one when `given` is empty, so that visible_text can
    // escape a byte that is not printable.
    const char first_character[2] = {given[0], '\0'};
    char first[visible_size(1)];
    visible_text(first_character, first, sizeof first);
    // The common beginning of the three messages. It goes to say() as an argument, never as the
    // format, because a '%' in what the person typed would otherwise be read as a conversion.
    char said[line_size];
    std::snprintf(said, sizeof said,
                  "the speed argument '%s' counts by its first character only: ", shown(given).text);
    // Compares the character with the digit of the chosen index. "38400" with index 3 matches on
    // its '3' and is reported as index 3, 57600 bps, which is why the list of indexes follows. A
    // '7' matches no index and is named as such.
    if (given[0] == '0' + index)
        say("%sindex %d, %ld bps %s", said, index, bits_per_second[index], indexes);
    else if (given[0] == '\0')
        say("%sit is empty, so the run starts at index %d, %ld bps %s", said, index, bits_per_second[index],
            indexes);
    else
        say("%s'%s' is no speed index, so the run starts at index %d, %ld bps %s", said, first, index,
            bits_per_second[index], indexes);
}

void view_port_argument(const char* given, int number) {
    say("the port argument '%s' counts by its first character only: port %d", shown(given).text, number);
}

void view_port_refused(const char* given) {
    // Roomier than `shown`, and it keeps valid UTF-8 readable, since this text was typed by a
    // person.
    char argument[visible_size(200)];
    visible_local_text(given, argument, sizeof argument);
    say("the port argument '%s' is no port number: it must be 1 to 4; see 'mirvale --help'", argument);
}

void view_trace_withheld(bool same_terminal_as_trace) {
    // say() makes the same check, but the newline below is written without it and would show in a
    // quiet run.
    if (view.mode == view_mode::off) return;
    // The port name stands on that terminal without a newline.
    if (same_terminal_as_trace) std::fputc('\n', stderr);
    // Repeats the command as the user gave it, so that the advice can be copied with only the
    // redirection added.
    say("standard output is a terminal: the trace, raw protocol frames, is not written there; "
        "to keep it, send it to a file: %s > trace.log",
        given_command);
}

void view_stale_files_removed(int removed) {
    // Zero says nothing. One reads "1 temporary file", two "2 temporary files".
    if (removed > 0)
        say("removed %d temporary file%s left by earlier runs", removed, removed == 1 ? "" : "s");
}

// Turns the errno of a failed open into advice. Where the remedy is the device's path, it depends
// on how the port was given: a device named by its path is corrected in --device, a numbered port
// in its MIRVALE_SERIAL variable.
void view_open_failed(const char* port, const char* device, int error) {
    char label[port_label_size];
    label_port(port, device, label);
    if (error == EACCES || error == EPERM) {
        say_permission_denied(label, device, error);
    } else if (error == EBUSY) {
        say("cannot open %s: another program holds the port; end it and try again", label);
    } else if (error == ENOTTY && named_device(port, device)) {
        say("cannot open %s: it is not a serial port - give --device the adapter's device, e.g. /dev/ttyUSB0",
            label);
    } else if (error == ENOTTY) {
        // A numbered port is "serialN", so port[6] is its digit: "serial2" leads to
        // MIRVALE_SERIAL2. A port named by its path must not get here, hence the named_device()
        // test before this branch.
        say("cannot open %s: it is not a serial port - set MIRVALE_SERIAL%c to the adapter's device, "
            "e.g. /dev/ttyUSB0",
            label, port[6]);
    } else if (error == ENOENT && named_device(port, device)) {
        say("cannot open %s: no such device - check the path given to --device", label);
    } else if (error == ENOENT) {
        say("cannot open %s: no such device - set MIRVALE_SERIAL%c to the adapter's device, "
            "e.g. /dev/ttyUSB0",
            label, port[6]);
    } else {
        // Any other error is told in the system's own words, without advice.
        say("cannot open %s: %s", label, std::strerror(error));
    }
}

void view_no_greeting(const char* port, const char* device, bool cts_low) {
    char label[port_label_size];
    label_port(port, device, label);
    // Low CTS is looked at first, for it explains the silence whichever way the port was given;
    // the other two messages differ only in where the device is set.
    if (cts_low)
        say("no greeting from the camera on %s: CTS is low, so nothing could be sent (the cable does not "
            "pass RTS/CTS, or the camera is not ready) - for a cable without RTS/CTS run with "
            "--no-flow-control",
            label);
    else if (named_device(port, device))
        say("no greeting from the camera on %s - check the cable, that the camera is switched on, "
            "and the device given to --device",
            label);
    else
        say("no greeting from the camera on %s - check the cable, that the camera is switched on, "
            "and the port mapping MIRVALE_SERIAL%c",
            label, port[6]);
}

void view_no_folder(const char* folder, const char* reason, const char* in_the_way) {
    // Something standing in the way is named first, as choosing a writable folder is then only one
    // of two remedies. The other messages depend on whether --output-dir was given.
    if (in_the_way != nullptr)
        say("cannot create a file in %s: %s - %s; move it out of the way, or name another folder",
            shown_local(folder).text, reason, shown_local(in_the_way).text);
    else if (options.output_dir != nullptr)
        say("cannot create a file in %s: %s - no picture could be saved there; give --output-dir a "
            "folder you can write to in place of %s",
            shown_local(folder).text, reason, shown_local(folder).text);
    else
        say("cannot create a file in %s: %s - no picture could be saved there; run mirvale in a folder "
            "you can write to",
            shown_local(folder).text, reason);
}

// Flow control is the advice only for a silent line: answers that came,
// damaged or wrong, got through it.
void view_no_speed(bool damaged, bool improper) {
    // Damaged answers win when both flags are set: they point to the line, while an improper
    // answer points to the wrong device on the port.
    if (damaged)
        say("the camera's answers to the speed test came damaged at every speed; going on at 9600 bps - "
            "the line garbles bytes: check the cable's plugs, or try a shorter cable or another adapter");
    else if (improper)
        say("something answered the speed test, but not as the camera does; going on at 9600 bps - "
            "check that the camera is on this port");
    else
        say("the camera answered at no speed; going on at 9600 bps - check the cable (RTS/CTS wired) "
            "and the camera");
}

void view_speed_attempt(int index) {
    // Forgets the speed of an earlier attempt. If no view_speed_answered() follows, the summary
    // falls back to 9600 bps.
    view.speed_index = -1;
    // An index outside 0 to 4 leaves the phase as it was, and never reaches the table.
    if (index >= 0 && index < 5) view_phase("trying %ld bps", bits_per_second[index]);
}

void view_speed_answered(int index) {
    view.speed_index = index;
    // Unlike speed_index, this is not taken back by a later attempt; only view_start() clears it.
    view.speed_answered = true;
}

// Opens a download in the live line. The functions that report its outcome lower `downloading`
// again, so one of them has to follow on every path.
void view_download_start(const char* camera_path, const char* local_name, int64_t file_size) {
    view.downloading = true;
    // Only the file name is kept, since the field is sized for that and not for a whole path.
    // Camera text is shown as ASCII, the local name may keep its UTF-8.
    visible_text(leaf(camera_path), view.camera_name, sizeof view.camera_name);
    visible_local_text(local_name, view.local_name, sizeof view.local_name);
    view.file_size = file_size;
    // Set back together with the start time, or the new picture would begin with the bytes of the
    // one before.
    view.received = 0;
    view.download_started = now();
    draw(true);
}

void view_download_progress(int64_t received) {
    view.received = received;
    // Not forced: progress may be reported far more often than the line is worth drawing.
    draw(false);
}

void view_download_done(const char* camera_path, const char* local_name, int64_t bytes) {
    // Lowered before the draw(true) at the end, so that the redrawn line no longer shows this
    // picture as in progress.
    view.downloading = false;
    ++view.downloaded;
    view.downloaded_bytes += bytes;
    char size[32];
    format_size(bytes, size, sizeof size);
    say("downloaded %s as %s, %s", shown(camera_path).text, shown_local(local_name).text, size);
    draw(true);
}

// Picks what the person must put right before a run again can help; fetch_again() words it. A full
// disk and a used-up quota both ask for space, and a read-only file system counts as a matter of
// permission. Other errors need no fix first.
fix_first fix_for_error(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return fix_first::space;
    case EACCES:
    case EPERM:
    case EROFS: return fix_first::permission;
    case ENOTDIR: return fix_first::what_is_in_the_way;
    default: return fix_first::nothing;
    }
}

// Counts the failure for the summary and says it now with its advice. `detail` may be empty but
// not null, as its first byte is read.
void view_download_failed(const char* camera_path, failure_kind kind, const char* detail, fix_first fix) {
    view.downloading = false;
    remember_failure(camera_path, kind, fix);
    // The enum value is the index, so failure_names must keep the order of failure_kind.
    const char* name = failure_names[static_cast<int>(kind)];
    // The reason once, where it says no more than the kind of failure.
    if (detail[0] == '\0' || std::strcmp(detail, name) == 0)
        say("failed %s: %s - %s", shown(camera_path).text, name, fetch_again(fix));
    else
        say("failed %s: %s (%s) - %s", shown(camera_path).text, name, shown_local(detail).text,
            fetch_again(fix));
    draw(true);
}

void view_skipped(const char* camera_path) {
    // Counted apart from the failures, so a picture of size 0 does not add to the failed number of
    // the summary.
    ++view.skipped;
    say("skipped %s: size 0", shown(camera_path).text);
}

void view_download_damaged(const char* camera_path, const char* local_name, int64_t whole_bytes,
                           int64_t reported) {
    view.downloading = false;
    // Only the first 32 are kept by name, while the count below goes on. With 40 damaged pictures
    // the summary names 32 and adds "and 8 more damaged", so readers of the array must stop at its
    // size.
    if (view.damaged < remembered_failures) {
        auto& kept = view.damaged_files[view.damaged];
        visible_text(camera_path, kept.camera_path, sizeof kept.camera_path);
        visible_local_text(local_name, kept.local_name, sizeof kept.local_name);
    }
    ++view.damaged;
    say("damaged %s: %lld of %lld bytes came whole; kept as %s - %s", shown(camera_path).text,
        static_cast<long long>(whole_bytes), static_cast<long long>(reported), shown_local(local_name).text,
        fetch_again());
    draw(true);
}

namespace {

// An earlier run's damaged copy, for the summary: one of `count` so far.
void remember_copy(view_state::removed_copy* copies, int* count, const char* name, const char* whole_name) {
    // Names are kept while there is room, but the count rises regardless, so it can pass the size
    // of the array. The texts are escaped here and printed later as they are.
    if (*count < remembered_failures) {
        visible_local_text(name, copies[*count].name, sizeof copies[*count].name);
        visible_local_text(whole_name, copies[*count].whole_name, sizeof copies[*count].whole_name);
    }
    ++*count;
}

}  // namespace

void view_damaged_copy_removed(const char* camera_path, const char* removed_name, const char* whole_name) {
    remember_copy(view.removed_copies, &view.copies_removed, removed_name, whole_name);
    say("removed %s, the damaged copy of an earlier run: %s is whole now as %s",
        shown_local(removed_name).text, shown(camera_path).text, shown_local(whole_name).text);
}

void view_damaged_copy_left(const char* camera_path, const char* left_name, const char* whole_name) {
    // Kept in a list of its own, because the summary tells the person that these copies can go,
    // while the removed ones are only reported.
    remember_copy(view.left_copies, &view.copies_left, left_name, whole_name);
    say("left %s, most likely the damaged copy of an earlier run: %s is whole now as %s",
        shown_local(left_name).text, shown(camera_path).text, shown_local(whole_name).text);
}

void view_attempt(repeated_unit unit, const char* camera_path, int attempt) {
    // A named object and not the usual temporary: `path` points into it and is used in later
    // statements. Null becomes an empty text, for the units whose message names no path.
    shown named(camera_path != nullptr ? camera_path : "");
    const char* path = named.text;
    // Every case returns, and there is no default: a new repeated_unit prints nothing until it
    // gets a case here.
    switch (unit) {
    case repeated_unit::identification:
        say("asking the camera again for its first answer (attempt %d)", attempt);
        return;
    case repeated_unit::disk_query:
        say("asking the camera again which disks it has (attempt %d)", attempt);
        return;
    case repeated_unit::disk_selection:
        say("asking the camera again to use its disk (attempt %d)", attempt);
        return;
    case repeated_unit::folder_listing: say("listing folder %s again (attempt %d)", path, attempt); return;
    case repeated_unit::folder_release:
        say("closing folder %s on the camera again (attempt %d)", path, attempt);
        return;
    case repeated_unit::picture_release:
        say("closing picture %s on the camera again (attempt %d)", path, attempt);
        return;
    }
}

void view_picture_attempt(const char* camera_path, int attempt, int64_t whole_bytes, int64_t size,
                          int frames_to_go) {
    // A negative count means that nothing has come, so there are no sizes to give. Zero is a real
    // count and reads "0 frames to go".
    if (frames_to_go < 0) {
        say("fetching picture %s again (attempt %d): nothing of it has come yet", shown(camera_path).text,
            attempt);
        return;
    }
    char whole[32], total[32];
    format_size(whole_bytes, whole, sizeof whole);
    format_size(size, total, sizeof total);
    say("fetching picture %s again (attempt %d): %s of %s came whole, %d frame%s to go",
        shown(camera_path).text, attempt, whole, total, frames_to_go, frames_to_go == 1 ? "" : "s");
}

void view_chunk_asked_again(const char* camera_path, int part, int parts) {
    say("asking the camera again for part %d of %d of picture %s: no answer came", part, parts,
        shown(camera_path).text);
}

void view_folder_not_listed(const char* folder_path) {
    // Only the path of the entry is filled in; its kind and fix keep their initial values and the
    // summary does not read them.
    if (view.folders_not_listed < remembered_failures)
        visible_text(folder_path, view.folders[view.folders_not_listed].camera_path,
                     sizeof view.folders[0].camera_path);
    ++view.folders_not_listed;
    say("folder %s: its listing never arrived whole - %s", shown(folder_path).text, fetch_again());
}

void view_already_here(const char* camera_path, const char* local_name) {
    view.downloading = false;
    // Once this is above zero the summary shows the number even without --skip-existing.
    ++view.already_here;
    say("already here: %s as %s", shown(camera_path).text, shown_local(local_name).text);
    draw(true);
}

void view_imported_before(const char* camera_path, const char* saved_as, bool still_there) {
    view.downloading = false;
    ++view.imported_before;
    // Larger than a shown path, as the saved name may carry its folders with it.
    char where[visible_size(300)];
    visible_local_text(saved_as, where, sizeof where);
    if (still_there)
        say("imported before: %s, saved as %s", shown(camera_path).text, where);
    else
        say("imported before: %s (no longer at %s)", shown(camera_path).text, where);
    draw(true);
}

// Adds to no counter in `view`; the summary asks the picture choice itself for the number left
// out.
void view_left_out(const char* camera_path, const char* why) {
    view.downloading = false;
    say("left out, %s: %s", why, shown(camera_path).text);
    draw(true);
}

void view_note(const char* format, ...) {
    char text[4 * line_size];  // room for paths that a person gave
    va_list arguments;
    va_start(arguments, format);
    // Formatted first and escaped afterwards, so that unprintable bytes in any argument are caught
    // too. The finished text is then an argument to "%s", which keeps a '%' in a path from being
    // read again. Text beyond 2047 bytes is cut.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    say("%s", shown_local(text).text);
}

// True from the first speed the camera answered at until the next view_start(), in a quiet run as
// well.
bool view_speed_found() { return view.speed_answered; }

void view_stopping(bool output_closed, int seconds) {
    if (output_closed)
        say("the output was closed (broken pipe); stopping: finishing the current answer (about %d s)",
            seconds);
    else
        say("stopping: finishing the current answer (about %d s); press Ctrl-C again to stop at once",
            seconds);
    // The run goes on for some seconds until the answer is complete, so the live line comes back
    // at once.
    draw(true);
}

void view_stopped(const char* unfinished_camera_path, bool partial_removed) {
    view.downloading = false;
    // partial_removed matters only together with a path; without one the message is that no
    // picture was in progress.
    if (unfinished_camera_path != nullptr && partial_removed)
        say("stopped: %s was not finished; its partial download was removed",
            shown(unfinished_camera_path).text);
    else if (unfinished_camera_path != nullptr)
        say("stopped: %s was not finished", shown(unfinished_camera_path).text);
    else
        say("stopped: no picture was in progress");
}

void view_camera_silent() {
    say("the camera stopped answering: check that it is switched on, its battery and the cable");
}

void view_device_gone(const char* device) { say("the serial device %s went away", device); }

void view_not_fetched(const char* first, bool first_is_folder, int pictures, int folders) {
    view.downloading = false;
    // Stored before the early return, and counted among the failures of the summary.
    view.not_fetched = pictures + folders;
    // With nothing left over, `first` is not read.
    if (view.not_fetched == 0) return;
    // `first` is named by itself, so it is taken off the count of its own kind. With a folder
    // first, 3 pictures and 2 folders, the line ends ", and after it 3 more pictures and 1 folder
    // not listed". With a single picture both counts are 0 and nothing follows the name.
    int more_pictures = pictures - (first_is_folder ? 0 : 1);
    int more_folders = folders - (first_is_folder ? 1 : 0);
    char pictures_text[64] = "";
    char folders_text[64] = "";
    if (more_pictures > 0)
        std::snprintf(pictures_text, sizeof pictures_text, "%d more picture%s", more_pictures,
                      more_pictures == 1 ? "" : "s");
    if (more_folders > 0)
        std::snprintf(folders_text, sizeof folders_text, "%s%d folder%s not listed",
                      more_pictures > 0 ? " and " : "", more_folders, more_folders == 1 ? "" : "s");
    char more[160] = "";
    if (more_pictures > 0 || more_folders > 0)
        std::snprintf(more, sizeof more, ", and after it %s%s", pictures_text, folders_text);
    say("not fetched: %s%s%s", first_is_folder ? "the folder " : "", shown(first).text, more);
}
