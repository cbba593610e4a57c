// SPDX-License-Identifier: MIT

#include "driver/cli/view.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/cli/options.h"
#include "driver/cli/visible_text.h"
#include "link/terminal.h"

namespace {

enum class view_mode { off, live, plain };

constexpr int line_size = 512;
constexpr int remembered_failures = 32;
constexpr int bar_width = 20;            // at most; less where the terminal is narrow
constexpr int least_bar_width = 5;       // below that, no bar at all
constexpr double redraw_interval = 0.1;  // seconds: redrawing faster only flickers
const long bits_per_second[] = {9600, 19200, 38400, 57600, 115200};
const char* const failure_names[] = {"time-out", "disk", "cannot create", "damaged answers"};
constexpr int failure_kinds = 4;
// A plain second run would fetch every picture again, each under a new name.
const char fetch_again[] = "run again with --skip-existing to fetch only what is missing";
// After a disk error the run again helps only once its cause is set right.
const char* const fetch_after_fix[] = {
    fetch_again,
    "move what is in the way, then run again with --skip-existing to fetch only what is missing",
    "free some space, then run again with --skip-existing to fetch only what is missing",
    "make the folder writable, then run again with --skip-existing to fetch only what is missing",
};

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
    int folders_not_listed = 0;
    failed_file folders[remembered_failures] = {};
    int speed_index = -1;
    bool speed_answered = false;
};

view_state view;

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The part after the last backslash of a camera path.
const char* leaf(const char* camera_path) {
    const char* slash = std::strrchr(camera_path, '\\');
    return slash ? slash + 1 : camera_path;
}

void format_size(int64_t bytes, char* text, size_t size) {
    if (bytes < 1024)
        std::snprintf(text, size, "%lld B", static_cast<long long>(bytes));
    else if (bytes < INT64_C(1024) * 1024)
        std::snprintf(text, size, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, size, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

void clear_line() {
    if (!view.line_drawn) return;
    std::fputs("\r\033[K", stderr);
    view.line_drawn = false;
}

// A line that stays: above the status line on a terminal, plain elsewhere.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    if (view.mode == view_mode::off) return;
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

// The rate is measured once the download has run this long.
constexpr double least_measured = 0.05;  // seconds

// Seconds until the file is complete at the rate measured so far; -1 while
// there is no rate to go by.
double seconds_left(double elapsed) {
    if (elapsed < least_measured || view.received <= 0) return -1;
    int64_t outstanding = view.file_size - view.received;
    if (outstanding <= 0) return 0;
    return static_cast<double>(outstanding) * elapsed / static_cast<double>(view.received);
}

// "m:ss left" or "h:mm:ss left"; "-:-- left" before there is a rate.
void format_time_left(double seconds, char* text, size_t size) {
    constexpr long longest = 99 * 3600 + 59 * 60 + 59;
    if (seconds < 0) {
        std::snprintf(text, size, "-:-- left");
        return;
    }
    long whole = seconds < static_cast<double>(longest) ? std::lround(seconds) : longest;
    if (whole >= 3600)
        std::snprintf(text, size, "%ld:%02ld:%02ld left", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, size, "%ld:%02ld left", whole / 60, whole % 60);
}

// Appends " [####----]" to `text` in what is left of `columns`, at most
// bar_width wide; nothing when the room is too narrow for a bar.
void append_bar(char* text, size_t size, int percent, int columns) {
    size_t used = std::strlen(text);
    int room = columns - static_cast<int>(used) - 3;
    int width = room < bar_width ? room : bar_width;
    if (width < least_bar_width || used + static_cast<size_t>(width) + 4 > size) return;
    char* bar = text + used;
    *bar++ = ' ';
    *bar++ = '[';
    int filled = percent * width / 100;
    for (int i = 0; i < width; ++i) *bar++ = i < filled ? '#' : '-';
    *bar++ = ']';
    *bar = '\0';
}

// Whether a byte continues a UTF-8 character (10xxxxxx) rather than
// beginning one.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The columns a text takes on the terminal: one for each character of UTF-8
// ("…" is three bytes).
int columns_of(const char* text) {
    int columns = 0;
    for (const char* c = text; *c != '\0'; ++c)
        if (!continues_character(*c)) ++columns;
    return columns;
}

// The bytes of the first `characters` characters of `text` (all of it when
// it has fewer): a cut there never splits a character.
int bytes_of_characters(const char* text, int characters) {
    int at = 0;
    for (int seen = 0; text[at] != '\0'; ++at) {
        if (!continues_character(text[at]) && seen++ == characters) break;
    }
    return at;
}

// `text` cut to at most `columns` columns, between two characters.
void cut_to_columns(char* text, int columns) {
    if (columns > 0) text[bytes_of_characters(text, columns)] = '\0';
}

// `name` in at most `width` columns: whole, or its first and last
// characters around "…".
void shorten_middle(const char* name, int width, char* text, size_t size) {
    int length = columns_of(name);
    if (length <= width) {
        std::snprintf(text, size, "%s", name);
        return;
    }
    int kept = width - 1;
    int head = kept - kept / 2;
    const char* tail = name + bytes_of_characters(name, length - kept / 2);
    std::snprintf(text, size, "%.*s\u2026%s", bytes_of_characters(name, head), name, tail);
}

// The local name in at most `width` columns: whole, or with the folders
// before its file name shortened in the middle.  The file name itself,
// which carries the picture's time stamp, is never cut: false when it does
// not fit whole.
bool fit_local_name(int width, char* text, size_t size) {
    if (columns_of(view.local_name) <= width) {
        std::snprintf(text, size, "%s", view.local_name);
        return true;
    }
    const char* slash = std::strrchr(view.local_name, '/');
    if (slash == nullptr) return false;
    const char* file_name = slash + 1;
    int folders_width = width - 1 - columns_of(file_name);  // the folders, then "/" and the file name
    if (folders_width < 1) return false;
    char folders[sizeof view.local_name];
    std::snprintf(folders, sizeof folders, "%.*s", static_cast<int>(slash - view.local_name),
                  view.local_name);
    char shortened[sizeof folders + 4];
    shorten_middle(folders, folders_width, shortened, sizeof shortened);
    return std::snprintf(text, size, "%s/%s", shortened, file_name) < static_cast<int>(size);
}

// The camera file, the local name, the bytes received of the size, the
// percentage, the time left, the rate and a bar, in `columns`.  Where they
// do not fit, the bar goes first, then the rate; then the local name's
// folders are shortened in the middle, then the local name is left out,
// then the camera file's name, then the byte counts: the percentage and the
// time left stay longest.  A name is shown whole or not at all (but for the
// local name's folders): a name cut short says nothing.
void compose_download_line(char* text, size_t size, int columns) {
    char got[32], total[32], rate[32], left[32];
    format_size(view.received, got, sizeof got);
    format_size(view.file_size, total, sizeof total);
    double elapsed = now() - view.download_started;
    format_size(
        elapsed > least_measured ? static_cast<int64_t>(static_cast<double>(view.received) / elapsed) : 0,
        rate, sizeof rate);
    format_time_left(seconds_left(elapsed), left, sizeof left);
    int percent = view.file_size > 0 ? static_cast<int>(view.received * 100 / view.file_size) : 0;
    if (percent > 100) percent = 100;
    char amounts[128];
    std::snprintf(amounts, sizeof amounts, "%s of %s %3d%%  %s", got, total, percent, left);
    std::snprintf(text, size, "%s -> %s  %s  %s/s", view.camera_name, view.local_name, amounts, rate);
    if (columns_of(text) <= columns) {
        append_bar(text, size, percent, columns);
        return;
    }
    int camera_columns = columns_of(view.camera_name);
    int amounts_columns = columns_of(amounts);
    char local[sizeof view.local_name + 4];
    if (fit_local_name(columns - camera_columns - 4 - 2 - amounts_columns, local, sizeof local)) {
        std::snprintf(text, size, "%s -> %s  %s", view.camera_name, local, amounts);
        return;
    }
    if (camera_columns + 2 + amounts_columns <= columns) {
        std::snprintf(text, size, "%s  %s", view.camera_name, amounts);
        return;
    }
    std::snprintf(text, size, "%s", amounts);
    if (amounts_columns <= columns) return;
    std::snprintf(text, size, "%3d%%  %s", percent, left);
    cut_to_columns(text, columns);
}

// The terminal's width, read again after it changed (SIGWINCH).
volatile sig_atomic_t width_changed = 1;
int terminal_width = 80;

void draw(bool force) {
    if (view.mode != view_mode::live) return;
    if (width_changed != 0) {
        width_changed = 0;
        terminal_width = terminal_columns(STDERR_FILENO);
        force = true;
    }
    double t = now();
    if (!force && view.last_draw >= 0 && t - view.last_draw < redraw_interval) return;
    view.last_draw = t;
    char text[line_size];
    // The last column stays free: a line that filled it would wrap on some
    // terminals, and the next redraw would start a line too low.
    int columns = terminal_width - 1;
    if (view.downloading) {
        compose_download_line(text, sizeof text, columns);
    } else {
        std::snprintf(text, sizeof text, "%s", view.phase);
        cut_to_columns(text, columns);
    }
    std::fprintf(stderr, "\r%s\033[K", text);
    std::fflush(stderr);
    view.line_drawn = true;
}

void remember_failure(const char* camera_path, failure_kind kind, fix_first fix) {
    ++view.failed[static_cast<int>(kind)];
    if (view.failures_kept == remembered_failures) return;
    failed_file& f = view.failures[view.failures_kept++];
    visible_text(camera_path, f.camera_path, sizeof f.camera_path);
    f.kind = kind;
    f.fix = fix;
}

// The groups that own serial ports on the usual systems.  Joining one
// gives the serial ports and nothing more; joining root, tty (every
// terminal) or another device's group would give far more.
const char* const serial_groups[] = {"dialout", "uucp", "dialer"};

bool serial_group(const char* name) {
    for (const char* serial : serial_groups)
        if (std::strcmp(name, serial) == 0) return true;
    return false;
}

// The serial group of this system, for the advice to give a device to it.
const char* usual_serial_group() {
    for (const char* serial : serial_groups)
        if (getgrnam(serial) != nullptr) return serial;
    return serial_groups[0];
}

// Who may use a device, for the advice after a permission denied.
struct device_owner {
    bool known = false;
    char user[64] = "";
    char group[64] = "";
    unsigned mode = 0;
    bool group_may_use = false;  // the group may read and write it
};

device_owner owner_of(const char* device) {
    device_owner owner;
    struct stat info {};
    if (stat(device, &info) != 0) return owner;
    owner.known = true;
    const passwd* user = getpwuid(info.st_uid);
    const group* g = getgrgid(info.st_gid);
    if (user != nullptr)
        std::snprintf(owner.user, sizeof owner.user, "%s", user->pw_name);
    else
        std::snprintf(owner.user, sizeof owner.user, "%u", static_cast<unsigned>(info.st_uid));
    if (g != nullptr)
        std::snprintf(owner.group, sizeof owner.group, "%s", g->gr_name);
    else
        std::snprintf(owner.group, sizeof owner.group, "%u", static_cast<unsigned>(info.st_gid));
    owner.mode = static_cast<unsigned>(info.st_mode) & 07777U;
    owner.group_may_use = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return owner;
}

// Permission denied: join the device's group only where that group is one
// for serial devices and may use it; otherwise who owns it, and the udev
// rule that gives it to the serial group.
void say_permission_denied(const char* label, const char* device, int error) {
    device_owner owner = owner_of(device);
    if (owner.known && owner.group_may_use && serial_group(owner.group)) {
        say("cannot open %s: %s - join the group '%s' (sudo usermod -aG %s $USER) and log in again", label,
            std::strerror(error), owner.group, owner.group);
    } else if (owner.known) {
        say("cannot open %s: %s - it belongs to user %s, group %s, mode %04o; a udev rule can give it to "
            "the group %s: see PERMISSIONS in 'man mirvale'",
            label, std::strerror(error), owner.user, owner.group, owner.mode, usual_serial_group());
    } else {
        say("cannot open %s: %s - see PERMISSIONS in 'man mirvale'", label, std::strerror(error));
    }
}

constexpr size_t port_label_size = 300;

// A device given by its path is the port itself; a numbered port is
// "serialN" on a device.
bool named_device(const char* port, const char* device) { return std::strcmp(port, device) == 0; }

// "serial1 (/dev/ttyS0)", or the device path alone.
void label_port(const char* port, const char* device, char (&label)[port_label_size]) {
    if (named_device(port, device))
        std::snprintf(label, sizeof label, "%s", device);
    else
        std::snprintf(label, sizeof label, "%s (%s)", port, device);
}

// The command as the user gave it, for the advice that repeats it.
char given_command[512] = "mirvale";

// `argument` as a shell reads it back: as it is when it holds only safe
// characters, otherwise in single quotes; its unsafe bytes made visible.
void quote_for_shell(const char* argument, char* text, size_t size) {
    bool plain = argument[0] != '\0';
    for (const char* c = argument; *c != '\0'; ++c)
        plain = plain &&
                (std::isalnum(static_cast<unsigned char>(*c)) || std::strchr("_./=:,@%+-", *c) != nullptr);
    if (plain) {
        std::snprintf(text, size, "%s", argument);
        return;
    }
    char quoted[512];
    size_t at = 0;
    quoted[at++] = '\'';
    for (const char* c = argument; *c != '\0' && at + 6 < sizeof quoted; ++c) {
        if (*c == '\'') {
            std::memcpy(quoted + at, "'\\''", 4);  // end the quote, a quoted quote, quote again
            at += 4;
        } else {
            quoted[at++] = *c;
        }
    }
    quoted[at++] = '\'';
    quoted[at] = '\0';
    visible_text(quoted, text, size);
}

void say_speed_and_time() {
    long speed = view.speed_index >= 0 ? bits_per_second[view.speed_index] : 9600;
    std::fprintf(stderr, "mirvale: line speed %ld bps, %.1f s\n", speed, now() - view.started);
    std::fflush(stderr);
}

}  // namespace

void view_make_room() {
    if (view.mode != view_mode::live || !view.line_drawn) return;
    clear_line();
    std::fflush(stderr);
    view.last_draw = -1;
}

void view_start() {
    view = view_state{};
    view.started = now();
    const char* quiet = std::getenv("MIRVALE_QUIET");
    if (quiet != nullptr && quiet[0] != '\0')
        view.mode = view_mode::off;
    else if (!is_terminal(STDERR_FILENO))
        view.mode = view_mode::plain;
    else
        view.mode = view_mode::live;
}

void view_phase(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(view.phase, sizeof view.phase, format, arguments);
    va_end(arguments);
    draw(true);
}

void view_walking(const char* folder_path) { view_phase("walking %s", shown(folder_path).text); }

void view_command_line(int argc, char** argv) {
    std::snprintf(given_command, sizeof given_command, "mirvale");
    for (int i = 1; i < argc; ++i) {
        char quoted[sizeof given_command];
        quote_for_shell(argv[i], quoted, sizeof quoted);
        size_t used = std::strlen(given_command);
        if (used + 1 + std::strlen(quoted) + 4 >= sizeof given_command) {
            std::snprintf(given_command + used, sizeof given_command - used, " ...");
            return;
        }
        std::snprintf(given_command + used, sizeof given_command - used, " %s", quoted);
    }
}

void view_speed_argument(const char* given, int index) {
    constexpr char indexes[] = "(the indexes: 0 9600, 1 19200, 2 38400, 3 57600, 4 115200 bps)";
    const char first_character[2] = {given[0], '\0'};
    char first[visible_size(1)];
    visible_text(first_character, first, sizeof first);
    char said[line_size];
    std::snprintf(said, sizeof said,
                  "the speed argument '%s' counts by its first character only: ", shown(given).text);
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

void view_trace_withheld(bool same_terminal_as_trace) {
    if (view.mode == view_mode::off) return;
    // The port name stands on that terminal without a newline.
    if (same_terminal_as_trace) std::fputc('\n', stderr);
    say("standard output is a terminal: the trace, raw protocol frames, is not written there; "
        "to keep it, send it to a file: %s > trace.log",
        given_command);
}

void view_stale_files_removed(int removed) {
    if (removed > 0)
        say("removed %d temporary file%s left by earlier runs", removed, removed == 1 ? "" : "s");
}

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
        say("cannot open %s: %s", label, std::strerror(error));
    }
}

void view_no_greeting(const char* port, const char* device, bool cts_low) {
    char label[port_label_size];
    label_port(port, device, label);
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
    if (in_the_way != nullptr)
        say("cannot create a file in %s: %s - %s; move it out of the way, or name another folder", folder,
            reason, in_the_way);
    else
        say("cannot create a file in %s: %s - no picture could be saved there; run mirvale in a folder "
            "you can write to",
            folder, reason);
}

// Flow control is the advice only for a silent line: answers that came,
// damaged or wrong, got through it.
void view_no_speed(bool damaged, bool improper) {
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
    view.speed_index = -1;
    if (index >= 0 && index < 5) view_phase("trying %ld bps", bits_per_second[index]);
}

void view_speed_answered(int index) {
    view.speed_index = index;
    view.speed_answered = true;
}

void view_download_start(const char* camera_path, const char* local_name, int64_t file_size) {
    view.downloading = true;
    visible_text(leaf(camera_path), view.camera_name, sizeof view.camera_name);
    std::snprintf(view.local_name, sizeof view.local_name, "%s", local_name);
    view.file_size = file_size;
    view.received = 0;
    view.download_started = now();
    draw(true);
}

void view_download_progress(int64_t received) {
    view.received = received;
    draw(false);
}

void view_download_done(const char* camera_path, const char* local_name, int64_t bytes) {
    view.downloading = false;
    ++view.downloaded;
    view.downloaded_bytes += bytes;
    char size[32];
    format_size(bytes, size, sizeof size);
    say("downloaded %s as %s, %s", shown(camera_path).text, local_name, size);
    draw(true);
}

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

void view_download_failed(const char* camera_path, failure_kind kind, const char* detail, fix_first fix) {
    view.downloading = false;
    remember_failure(camera_path, kind, fix);
    const char* name = failure_names[static_cast<int>(kind)];
    // The reason once, where it says no more than the kind of failure.
    if (detail[0] == '\0' || std::strcmp(detail, name) == 0)
        say("failed %s: %s - %s", shown(camera_path).text, name, fetch_after_fix[static_cast<int>(fix)]);
    else
        say("failed %s: %s (%s) - %s", shown(camera_path).text, name, detail,
            fetch_after_fix[static_cast<int>(fix)]);
    draw(true);
}

void view_skipped(const char* camera_path) {
    ++view.skipped;
    say("skipped %s: size 0", shown(camera_path).text);
}

void view_download_damaged(const char* camera_path, const char* local_name, int64_t whole_bytes,
                           int64_t reported) {
    view.downloading = false;
    if (view.damaged < remembered_failures) {
        auto& kept = view.damaged_files[view.damaged];
        visible_text(camera_path, kept.camera_path, sizeof kept.camera_path);
        std::snprintf(kept.local_name, sizeof kept.local_name, "%s", local_name);
    }
    ++view.damaged;
    say("damaged %s: %lld of %lld bytes came whole; kept as %s - %s", shown(camera_path).text,
        static_cast<long long>(whole_bytes), static_cast<long long>(reported), local_name, fetch_again);
    draw(true);
}

void view_damaged_copy_removed(const char* camera_path, const char* removed_name, const char* whole_name) {
    if (view.copies_removed < remembered_failures) {
        auto& removed = view.removed_copies[view.copies_removed];
        std::snprintf(removed.name, sizeof removed.name, "%s", removed_name);
        std::snprintf(removed.whole_name, sizeof removed.whole_name, "%s", whole_name);
    }
    ++view.copies_removed;
    say("removed %s, the damaged copy of an earlier run: %s is whole now as %s", removed_name,
        shown(camera_path).text, whole_name);
}

void view_attempt(repeated_unit unit, const char* camera_path, int attempt) {
    shown named(camera_path != nullptr ? camera_path : "");
    const char* path = named.text;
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

void view_folder_not_listed(const char* folder_path) {
    if (view.folders_not_listed < remembered_failures)
        visible_text(folder_path, view.folders[view.folders_not_listed].camera_path,
                     sizeof view.folders[0].camera_path);
    ++view.folders_not_listed;
    say("folder %s: its listing never arrived whole - %s", shown(folder_path).text, fetch_again);
}

void view_already_here(const char* camera_path, const char* local_name) {
    view.downloading = false;
    ++view.already_here;
    say("already here: %s as %s", shown(camera_path).text, local_name);
    draw(true);
}

void view_imported_before(const char* camera_path, const char* saved_as) {
    view.downloading = false;
    ++view.imported_before;
    char where[visible_size(300)];
    visible_text(saved_as, where, sizeof where);
    say("imported before: %s, saved as %s", shown(camera_path).text, where);
    draw(true);
}

void view_note(const char* format, ...) {
    char text[4 * line_size];  // room for paths that a person gave
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    say("%s", text);
}

void view_finish() {
    if (view.mode == view_mode::off) return;
    clear_line();
    char total[32];
    format_size(view.downloaded_bytes, total, sizeof total);
    // A folder not listed is a failure, as in the report and the status.
    int failures = view.folders_not_listed;
    for (int count : view.failed) failures += count;
    std::fprintf(stderr, "mirvale: %d picture%s downloaded (%s), ", view.downloaded,
                 view.downloaded == 1 ? "" : "s", total);
    if (options.skip_existing) std::fprintf(stderr, "%d already here, ", view.already_here);
    if (options.new_only) std::fprintf(stderr, "%d imported before, ", view.imported_before);
    if (view.damaged > 0) std::fprintf(stderr, "%d damaged, ", view.damaged);
    std::fprintf(stderr, "%d skipped (size 0), %d failed", view.skipped, failures);
    const char* separator = " (";
    for (int kind = 0; kind < failure_kinds; ++kind) {
        if (view.failed[kind] == 0) continue;
        std::fprintf(stderr, "%s%d %s", separator, view.failed[kind], failure_names[kind]);
        separator = ", ";
    }
    if (view.folders_not_listed > 0)
        std::fprintf(stderr, "%s%d folder%s not listed", separator, view.folders_not_listed,
                     view.folders_not_listed == 1 ? "" : "s");
    std::fputs(failures > 0 ? ")\n" : "\n", stderr);
    for (int i = 0; i < view.failures_kept; ++i)
        std::fprintf(stderr, "mirvale: not downloaded, %s: %s (%s)\n",
                     fetch_after_fix[static_cast<int>(view.failures[i].fix)], view.failures[i].camera_path,
                     failure_names[static_cast<int>(view.failures[i].kind)]);
    if (failures - view.folders_not_listed > view.failures_kept)
        std::fprintf(stderr, "mirvale: and %d more not downloaded\n",
                     failures - view.folders_not_listed - view.failures_kept);
    for (int i = 0; i < view.damaged && i < remembered_failures; ++i)
        std::fprintf(stderr, "mirvale: damaged, kept as %s, %s: %s\n", view.damaged_files[i].local_name,
                     fetch_again, view.damaged_files[i].camera_path);
    if (view.damaged > remembered_failures)
        std::fprintf(stderr, "mirvale: and %d more damaged\n", view.damaged - remembered_failures);
    for (int i = 0; i < view.copies_removed && i < remembered_failures; ++i)
        std::fprintf(stderr, "mirvale: damaged copy of an earlier run removed, whole now as %s: %s\n",
                     view.removed_copies[i].whole_name, view.removed_copies[i].name);
    if (view.copies_removed > remembered_failures)
        std::fprintf(stderr, "mirvale: and %d more damaged copies of earlier runs removed\n",
                     view.copies_removed - remembered_failures);
    for (int i = 0; i < view.folders_not_listed && i < remembered_failures; ++i)
        std::fprintf(stderr, "mirvale: folder not listed, %s: %s\n", fetch_again,
                     view.folders[i].camera_path);
    if (view.folders_not_listed > remembered_failures)
        std::fprintf(stderr, "mirvale: and %d more folders not listed\n",
                     view.folders_not_listed - remembered_failures);
    say_speed_and_time();
}

void view_finish_list(int files, int64_t bytes) {
    if (view.mode == view_mode::off) return;
    clear_line();
    say_speed_and_time();
    char total[32];
    format_size(bytes, total, sizeof total);
    std::fprintf(stderr, "mirvale: %d picture%s on the camera, %lld bytes (%s)\n", files,
                 files == 1 ? "" : "s", static_cast<long long>(bytes), total);
    std::fflush(stderr);
}

bool view_speed_found() { return view.speed_answered; }

// write(2) alone, as a signal handler may: the rest of a short write goes
// out too, and a failure leaves nothing else to do.
static void write_from_signal(const char* text, size_t size) {
    while (size > 0) {
        ssize_t written = write(STDERR_FILENO, text, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        size -= static_cast<size_t>(written);
    }
}

void view_interrupted_from_signal(bool output_closed, bool removed_download) {
    if (view.mode == view_mode::off) return;
    static const char clear[] = "\r\033[K";
    static const char interrupted[] = "mirvale: interrupted";
    static const char closed[] = "mirvale: the output was closed (broken pipe); ended";
    static const char removed[] = ", the partial download was removed";
    static const char removed_after_interrupt[] = "; the partial download was removed";
    int saved_errno = errno;
    if (view.line_drawn) write_from_signal(clear, sizeof clear - 1);
    if (output_closed) {
        write_from_signal(closed, sizeof closed - 1);
        if (removed_download) write_from_signal(removed, sizeof removed - 1);
    } else {
        write_from_signal(interrupted, sizeof interrupted - 1);
        if (removed_download) write_from_signal(removed_after_interrupt, sizeof removed_after_interrupt - 1);
    }
    write_from_signal("\n", 1);
    errno = saved_errno;
}

void view_width_changed_from_signal() { width_changed = 1; }

void view_stopping(bool output_closed, int seconds) {
    if (output_closed)
        say("the output was closed (broken pipe); stopping: finishing the current answer (about %d s)",
            seconds);
    else
        say("stopping: finishing the current answer (about %d s); press Ctrl-C again to stop at once",
            seconds);
    draw(true);
}

void view_stopped(const char* unfinished_camera_path) {
    view.downloading = false;
    if (unfinished_camera_path != nullptr)
        say("stopped: %s was not finished; its partial download was removed",
            shown(unfinished_camera_path).text);
    else
        say("stopped: no picture was in progress");
}
