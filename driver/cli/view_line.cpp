// SPDX-License-Identifier: MIT
// The live line: the status line redrawn in place on a terminal, fitted to
// its width, and ended from a signal handler.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "driver/cli/view.h"
#include "driver/cli/view_parts.h"
#include "link/terminal.h"

using namespace view_parts;

namespace {

constexpr int bar_width = 20;            // at most; less where the terminal is narrow
constexpr int least_bar_width = 5;       // below that, no bar at all
constexpr double redraw_interval = 0.1;  // seconds: redrawing faster only flickers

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

// The phase in `columns`: whole, or up to the last of its ends that fits
// (a name whole or not at all); the words before its first name are cut
// between two characters when even they do not fit.
void fit_phase(char* text, size_t size, int columns) {
    std::snprintf(text, size, "%s", view.phase);
    for (int end = view.phase_end_count - 1; end >= 0 && columns_of(text) > columns; --end)
        text[view.phase_ends[end]] = '\0';
    cut_to_columns(text, columns);
}

// The terminal's width, read again after it changed (SIGWINCH).
volatile sig_atomic_t width_changed = 1;
int terminal_width = 80;

}  // namespace

namespace view_parts {

void clear_line() {
    if (!view.line_drawn) return;
    std::fputs("\r\033[K", stderr);
    view.line_drawn = false;
}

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
    if (view.waiting_seconds > 0) {
        // What the run waits for comes first: it is what a person needs to
        // know while nothing moves.
        std::snprintf(text, sizeof text, "waiting for the camera, %d s: %.400s", view.waiting_seconds,
                      view.downloading ? view.camera_name : view.phase);
        cut_to_columns(text, columns);
    } else if (view.downloading) {
        compose_download_line(text, sizeof text, columns);
    } else {
        fit_phase(text, sizeof text, columns);
    }
    std::fprintf(stderr, "\r%s\033[K", text);
    std::fflush(stderr);
    view.line_drawn = true;
}

}  // namespace view_parts

void view_waiting_for_camera(int seconds) {
    if (seconds == view.waiting_seconds) return;
    view.waiting_seconds = seconds;
    draw(true);
}

void view_make_room() {
    if (view.mode != view_mode::live || !view.line_drawn) return;
    clear_line();
    std::fflush(stderr);
    view.last_draw = -1;
}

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
