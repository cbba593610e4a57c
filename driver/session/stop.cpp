// SPDX-License-Identifier: MIT

#include "driver/session/stop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "driver/cli/standard_streams.h"
#include "driver/cli/view.h"
#include "driver/importer/download_record.h"
#include "driver/importer/picture_hooks.h"
#include "driver/importer/run_report.h"
#include "driver/picture/output_file.h"
#include "driver/session/camera_paths.h"
#include "driver/session/closing_sequence.h"
#include "driver/session/reply_pair.h"
#include "driver/session/stop_asked.h"
#include "driver/session/walk.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/serial_port.h"
#include "protocol/requests.h"

namespace {

// Command codes (frame byte 9) of the requests the stop looks at.
constexpr unsigned char open_file_command = 0x01;
constexpr unsigned char open_folder_command = 0x02;
constexpr unsigned char release_folder_command = 0x03;
constexpr unsigned char prepare_folder_command = 0x04;
constexpr unsigned char release_file_command = 0x11;
constexpr unsigned char chunk_command = 0x12;
constexpr unsigned char list_folder_command = 0x2A;
constexpr unsigned char ping_command = 0x31;

volatile sig_atomic_t asked = 0;  // the signal that asked for the stop
volatile pid_t asked_by = 0;      // who sent it (0: the kernel)
timespec asked_at{};              // when, on the monotonic clock
bool noticed = false;             // the view has said so
bool ending = false;              // the stop's own exchange is under way

// A signal passed on by another program follows the original within
// milliseconds; a person's second Ctrl-C comes from the terminal again.
constexpr long long same_request_ns = 1000000000;

enum class held { none, folder, file };
held open_handle = held::none;  // the handle in current_handle, when open

// The last message sequence written: a request the stop kept back does not
// use up its number.
bool sequence_written = false;
unsigned char last_sequence = 0;

// The answer being read: the frames it has, the frames read of it.
int answer_frames = 2;  // the greeting: a reply and an acknowledgement frame
int frames_read = 0;
unsigned char last_command = 0;
int32_t listing_length = 0;  // from the prepare-folder reply

int frames_for(int data_bytes, int header) {
    int body = data_bytes + header;
    return (body + max_body - 1) / max_body;
}

int frames_answering(const unsigned char* message) {
    switch (message[command_at]) {
    case chunk_command:
        return frames_for(static_cast<int>(get_le32(message + chunk_length_at)), chunk_header) + 1;
    case list_folder_command: return frames_for(listing_length, listing_header) + 1;
    default: return 2;
    }
}

// Seconds the rest of the answer needs at the line's rate, at least 1; the
// bytes of it that have come already need none.  Once the line has been
// silent for longer than an answer takes to begin, what is left is the wait
// for it: the rest of the time-out, and the late wait after it.
int seconds_to_finish() {
    int frames_left = answer_frames > frames_read ? answer_frames - frames_read : 0;
    int64_t bytes_left = static_cast<int64_t>(frames_left) * frame_size - bytes_received_ahead();
    int64_t ns = (bytes_left < 0 ? 0 : bytes_left) * serial.ByteNanoseconds();
    int64_t waiting = read_wait_left_ns();
    if (waiting > 0) ns = waiting;
    int64_t seconds = (ns + 999999999) / 1000000000;
    return seconds < 1 ? 1 : static_cast<int>(seconds);
}

bool broken(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

// SIGPIPE: the reader of the trace (or of the view) has gone.  What is
// written there from now on goes nowhere, so that the stop is not taken for
// a second signal at the next write.
void silence_broken_output() {
    bool view_gone = broken(STDERR_FILENO);
    if (broken(STDOUT_FILENO) || !view_gone) {
        send_to_sink(STDOUT_FILENO);
        std::clearerr(stdout);
    }
    if (view_gone) send_to_sink(STDERR_FILENO);
}

void notice() {
    if (asked == 0 || noticed) return;
    noticed = true;
    bool output_closed = asked == SIGPIPE;
    if (output_closed) silence_broken_output();
    view_stopping(output_closed, seconds_to_finish());
}

// The usual release exchange for the handle still open.
void release_open_handle() {
    if (sequence_written) count = last_sequence;
    if (open_handle == held::folder) release_open_folder();
    if (open_handle == held::file) release_open_file();
}

[[noreturn]] void end_run() {
    ending = true;
    int signal_number = asked;
    notice();
    release_open_handle();
    write_closing_sequence();
    std::fflush(stdout);
    // The session is over: the pictures saved so far go into the record,
    // the hooks of --exec run for them as after a normal end, and the
    // report ends with the stop's status.
    record_session_ended();
    serial.RestoreFromSignal();
    bool removed = output_discard_from_signal();
    view_stopped(removed || stop_picture_fetching() ? file_path : nullptr, removed);
    run_hooks_after_stop();
    report_summary(128 + signal_number);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    _exit(128 + signal_number);  // not reached: the signal ends the process
}

}  // namespace

void stop_before_request(const unsigned char* message) {
    unsigned char command = message[command_at];
    bool release = command == release_folder_command || command == release_file_command;
    // A ping completes the speed attempt under way: the camera would take
    // the attempt for one left incomplete.
    if (asked != 0 && !ending && !release && command != ping_command) end_run();
    if (command == chunk_command) stop_picture_fetch_begins();
    if (command == open_folder_command) open_handle = held::folder;
    if (command == open_file_command) open_handle = held::file;
    if (release) open_handle = held::none;
    if (command != ping_command) {
        sequence_written = true;
        last_sequence = message[sequence_at];
    }
    last_command = command;
    answer_frames = frames_answering(message);
    frames_read = 0;
}

namespace {

void after_frame(const unsigned char* frame) {
    ++frames_read;
    if (last_command == prepare_folder_command && frames_read == 1)
        listing_length = static_cast<int32_t>(get_le32(frame + reply_field));
    notice();
}

long long nanoseconds_since(const timespec& then) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000000000LL + (now.tv_nsec - then.tv_nsec);
}

}  // namespace

// Only async-signal-safe calls: clock_gettime.
bool stop_record(int signal_number, pid_t sender) {
    if (asked == 0) {
        asked_by = sender;
        clock_gettime(CLOCK_MONOTONIC, &asked_at);
        asked = signal_number;
        return true;
    }
    if (signal_number == SIGPIPE) return true;
    return signal_number == asked && sender != asked_by && nanoseconds_since(asked_at) < same_request_ns;
}

void stop_watch_the_line() {
    stop_asked_install([] { return asked != 0; }, stop_at_boundary);
    after_frame_read = after_frame;
    serial.SetSignalHook(notice);
}

void stop_at_boundary() {
    if (asked != 0 && !ending) end_run();
}
