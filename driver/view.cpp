/*
 * Tells the person at the terminal how a run is going, on standard error: a status line redrawn in
 * place, lasting messages, and a summary at the end. The functions share one state object;
 * view_start resets it and chooses the mode, so it has to come before the others. Later calls
 * record phases, speeds, downloads and failures there, and draw() composes the status line from
 * it. Counting does not depend on the mode, only printing does, and view_finish turns the counts
 * into the summary.
 */
#include "driver/view.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/terminal.h"

namespace {

// Both live and plain print a line per file, but only live redraws a status line. With
// summary_only, lasting messages and the summary remain; off prints nothing.
enum class view_mode { off, live, summary_only, plain };

constexpr int line_size = 512;
constexpr int remembered_failures = 32;
constexpr int bar_width = 20;
constexpr double redraw_interval = 0.1;  // seconds: redrawing faster only flickers
const long bits_per_second[] = {9600, 19200, 38400, 57600, 115200};
// Indexed by failure_kind, so the order must follow that enum. A further kind also needs room in
// view_state::failed and in the sum and loop of view_finish.
const char* const failure_names[] = {"time-out", "disk", "cannot create"};

// The path is a copy, cut to 95 characters, so the caller's buffer may be reused before the
// summary is printed.
struct failed_file {
    char camera_path[96];
    failure_kind kind;
};

struct view_state {
    view_mode mode = view_mode::off;
    double started = 0;
    char phase[line_size] = "";
    bool line_drawn = false;
    // A negative value means no recent draw, which lets the next draw() through without waiting
    // for the redraw interval.
    double last_draw = -1;
    // The download in progress.
    bool downloading = false;
    char camera_name[96] = "";
    char local_name[200] = "";
    int64_t file_size = 0;
    int64_t received = 0;
    double download_started = 0;
    // For the summary.
    int downloaded = 0;
    int64_t downloaded_bytes = 0;
    int skipped = 0;
    int failed[3] = {};
    failed_file failures[remembered_failures] = {};
    int failures_kept = 0;
    // Stays -1 until a speed is answered, and the summary then reports 9600.
    int speed_index = -1;
    bool speed_answered = false;
};

view_state view;

// The monotonic clock keeps durations and rates right when the system's date is changed during a
// run.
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

// Units are steps of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB".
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
    // Return to column one, then erase to the end of the row, so that a lasting line does not
    // start in the middle of the old status text.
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

// Per-file lines: not where the trace already fills the terminal.
bool per_file_lines() { return view.mode == view_mode::live || view.mode == view_mode::plain; }

void compose_download_line(char* text, size_t size) {
    char got[32], total[32], rate[32];
    format_size(view.received, got, sizeof got);
    format_size(view.file_size, total, sizeof total);
    double seconds = now() - view.download_started;
    // In the first 0.05 s the rate is shown as 0, because dividing by a time near zero would give
    // a meaningless figure.
    format_size(seconds > 0.05 ? static_cast<int64_t>(static_cast<double>(view.received) / seconds) : 0, rate,
                sizeof rate);
    // The size check avoids a division by zero. With 3000 of 8000 bytes this gives 37 percent, and
    // below 37 * 20 / 100 = 7 marks and 13 dashes.
    int percent = view.file_size > 0 ? static_cast<int>(view.received * 100 / view.file_size) : 0;
    if (percent > 100) percent = 100;
    char bar[bar_width + 1];
    int filled = percent * bar_width / 100;
    for (int i = 0; i < bar_width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[bar_width] = '\0';
    std::snprintf(text, size, "%s -> %s  %s of %s %3d%% [%s] %s/s", view.camera_name, view.local_name, got,
                  total, percent, bar, rate);
}

// Forced for a change of phase or file, which must show at once; progress reports are not forced
// and are dropped when they come within the redraw interval.
void draw(bool force) {
    if (view.mode != view_mode::live) return;
    double t = now();
    if (!force && view.last_draw >= 0 && t - view.last_draw < redraw_interval) return;
    view.last_draw = t;
    char text[line_size];
    if (view.downloading)
        compose_download_line(text, sizeof text);
    else
        std::snprintf(text, sizeof text, "%s", view.phase);
    // One column is left free so that the text does not wrap: a carriage return goes back only to
    // the start of the last row, and a wrapped line would leave its upper part behind. A result of
    // 0 or less leaves the text uncut.
    int columns = terminal_columns(STDERR_FILENO) - 1;
    if (columns > 0 && columns < line_size) text[columns] = '\0';
    // Erasing after the text removes the tail of a longer earlier line without blanking the row
    // first.
    std::fprintf(stderr, "\r%s\033[K", text);
    std::fflush(stderr);
    view.line_drawn = true;
}

void remember_failure(const char* camera_path, failure_kind kind) {
    // Counted before the check for a full list, so that view_finish can tell how many names are
    // missing: 40 failures give 32 names and "and 8 more".
    ++view.failed[static_cast<int>(kind)];
    if (view.failures_kept == remembered_failures) return;
    failed_file& f = view.failures[view.failures_kept++];
    std::snprintf(f.camera_path, sizeof f.camera_path, "%s", camera_path);
    f.kind = kind;
}

// The group that may use a device, for the advice to join it.
const char* device_group(const char* device) {
    // Null when the device cannot be examined or its group has no name; the caller then names
    // dialout. The name belongs to the C library and holds only until the next group lookup.
    struct stat info {};
    if (stat(device, &info) != 0) return nullptr;
    group* g = getgrgid(info.st_gid);
    return g ? g->gr_name : nullptr;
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

}  // namespace

void view_start() {
    view = view_state{};
    view.started = now();
    const char* quiet = std::getenv("MIRVALE_QUIET");
    // Quiet wins over the terminal checks, and an empty value counts as not set. When both outputs
    // share one terminal, a status line would be broken up by the trace, so only lasting messages
    // and the summary are kept.
    if (quiet != nullptr && quiet[0] != '\0')
        view.mode = view_mode::off;
    else if (!is_terminal(STDERR_FILENO))
        view.mode = view_mode::plain;
    else if (same_terminal(STDOUT_FILENO, STDERR_FILENO))
        view.mode = view_mode::summary_only;
    else
        view.mode = view_mode::live;
}

void view_phase(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Stored in every mode, but while a download is in progress draw() shows that instead, and the
    // phase appears once it ends.
    std::vsnprintf(view.phase, sizeof view.phase, format, arguments);
    va_end(arguments);
    draw(true);
}

void view_open_failed(const char* port, const char* device, int error) {
    char label[port_label_size];
    label_port(port, device, label);
    if (error == EACCES || error == EPERM) {
        const char* group = device_group(device);
        say("cannot open %s: %s - join the group '%s' (sudo usermod -aG %s $USER) and log in again", label,
            std::strerror(error), group ? group : "dialout", group ? group : "dialout");
    } else if (error == EBUSY) {
        say("cannot open %s: another program holds the port; end it and try again", label);
    } else if (error == ENOENT && named_device(port, device)) {
        say("cannot open %s: no such device - check the path given to --device", label);
    } else if (error == ENOENT) {
        // port[6] is the character after "serial", so "serial1" leads to MIRVALE_SERIAL1. This
        // branch relies on a port name of that form; a device given by path is handled above.
        say("cannot open %s: no such device - set MIRVALE_SERIAL%c to the adapter's device, "
            "e.g. /dev/ttyUSB0",
            label, port[6]);
    } else {
        say("cannot open %s: %s", label, std::strerror(error));
    }
}

void view_no_greeting(const char* port, const char* device) {
    char label[port_label_size];
    label_port(port, device, label);
    if (named_device(port, device))
        say("no greeting from the camera on %s - check the cable, that the camera is switched on, "
            "and the device given to --device",
            label);
    else
        say("no greeting from the camera on %s - check the cable, that the camera is switched on, "
            "and the port mapping MIRVALE_SERIAL%c",
            label, port[6]);
}

void view_no_speed() {
    say("the camera answered at no speed; going on at 9600 bps - check the cable (RTS/CTS wired) "
        "and the camera");
}

void view_speed_attempt(int index) {
    // Forgets the speed of an earlier attempt, so that the summary names one only if it was
    // answered after the latest attempt began. speed_answered is not reset.
    view.speed_index = -1;
    if (index >= 0 && index < 5) view_phase("trying %ld bps", bits_per_second[index]);
}

void view_speed_answered(int index) {
    // Must be below 5, since view_finish uses it as an index with no upper check.
    view.speed_index = index;
    view.speed_answered = true;
}

void view_download_start(const char* camera_path, const char* local_name, int64_t file_size) {
    view.downloading = true;
    std::snprintf(view.camera_name, sizeof view.camera_name, "%s", leaf(camera_path));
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
    // Cleared before the last draw, which then goes back to the phase text.
    view.downloading = false;
    ++view.downloaded;
    view.downloaded_bytes += bytes;
    char size[32];
    format_size(bytes, size, sizeof size);
    if (per_file_lines()) say("downloaded %s as %s, %s", camera_path, local_name, size);
    draw(true);
}

void view_download_failed(const char* camera_path, failure_kind kind, const char* detail) {
    view.downloading = false;
    remember_failure(camera_path, kind);
    if (per_file_lines())
        say("failed %s: %s (%s) - run again to fetch it", camera_path, failure_names[static_cast<int>(kind)],
            detail);
    draw(true);
}

void view_skipped(const char* camera_path) {
    ++view.skipped;
    if (per_file_lines()) say("skipped %s: size 0", camera_path);
}

void view_finish() {
    if (view.mode == view_mode::off) return;
    clear_line();
    char total[32];
    format_size(view.downloaded_bytes, total, sizeof total);
    int failures = view.failed[0] + view.failed[1] + view.failed[2];
    std::fprintf(stderr, "mirvale: %d picture%s downloaded (%s), %d skipped (size 0), %d failed",
                 view.downloaded, view.downloaded == 1 ? "" : "s", total, view.skipped, failures);
    // The first kind with failures opens the bracket and later ones follow a comma: counts of 2, 0
    // and 1 give " (2 time-out, 1 cannot create". The bracket is closed below only if there was a
    // failure to open it.
    const char* separator = " (";
    for (int kind = 0; kind < 3; ++kind) {
        if (view.failed[kind] == 0) continue;
        std::fprintf(stderr, "%s%d %s", separator, view.failed[kind], failure_names[kind]);
        separator = ", ";
    }
    std::fputs(failures > 0 ? ")\n" : "\n", stderr);
    for (int i = 0; i < view.failures_kept; ++i)
        std::fprintf(stderr, "mirvale: not downloaded, run again to fetch it: %s (%s)\n",
                     view.failures[i].camera_path, failure_names[static_cast<int>(view.failures[i].kind)]);
    if (failures > view.failures_kept)
        std::fprintf(stderr, "mirvale: and %d more not downloaded\n", failures - view.failures_kept);
    long speed = view.speed_index >= 0 ? bits_per_second[view.speed_index] : 9600;
    std::fprintf(stderr, "mirvale: line speed %ld bps, %.1f s\n", speed, now() - view.started);
    std::fflush(stderr);
}

bool view_speed_found() { return view.speed_answered; }

// Uses write() on fixed text, because stdio may be in the middle of a call when the signal arrives
// and must not be entered again from a handler.
void view_interrupted_from_signal() {
    if (view.mode == view_mode::off) return;
    static const char live[] = "\r\033[Kmirvale: interrupted; the partial download was removed\n";
    static const char plain[] = "mirvale: interrupted; the partial download was removed\n";
    // The longer text first wipes the status line; sizeof less one leaves out the closing NUL.
    if (view.line_drawn)
        (void)write(STDERR_FILENO, live, sizeof live - 1);
    else
        (void)write(STDERR_FILENO, plain, sizeof plain - 1);
}
