// SPDX-License-Identifier: MIT
// mirvale: copies the pictures stored in a serial-line camera into the
// current directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/cli/options.h"
#include "driver/cli/standard_streams.h"
#include "driver/cli/view.h"
#include "driver/importer/download_record.h"
#include "driver/importer/outcome.h"
#include "driver/importer/picture_hooks.h"
#include "driver/importer/run_report.h"
#include "driver/picture/output_file.h"
#include "driver/picture/picture_folder.h"
#include "driver/session/camera_list.h"
#include "driver/session/closing_sequence.h"
#include "driver/session/connection.h"
#include "driver/session/download.h"
#include "driver/session/interrupt.h"
#include "driver/session/sequence.h"
#include "driver/session/session_end.h"
#include "driver/session/stop.h"
#include "link/frame.h"
#include "protocol/speed.h"

namespace {

constexpr int usage_error_status = 2;
constexpr int lost_pictures_status = 1;

// Options that answer without a camera end here.
void answer_without_camera(int argc, char** argv) {
    switch (parse_options(argc, argv)) {
    case command_line::run: return;
    case command_line::help: print_usage(); std::exit(0);
    case command_line::version: print_version(); std::exit(0);
    case command_line::usage_error: std::exit(usage_error_status);
    }
}

// The output folder, made when missing; 0 or the error that kept it from
// being made or opened.
int open_folder_error() {
    if (open_output_folder()) return 0;
    return errno;
}

// Pictures that could not be written would cost the whole exchange with the
// camera first: a folder that takes no new file, or a report that cannot be
// written, ends the run before the port is opened.
void check_folder_writable(int folder_error) {
    if (folder_error == 0 && output_folder_takes_files()) return;
    const char* reason = std::strerror(folder_error != 0 ? folder_error : errno);
    char folder[4096];
    std::snprintf(folder, sizeof folder, "%s", output_folder_name());
    std::printf("\ncannot create a file in %s: %s", folder, reason);
    std::fflush(stdout);
    char in_the_way[4096];
    bool blocked = folder_error != 0 && output_folder_in_the_way(in_the_way, sizeof in_the_way);
    view_no_folder(folder, reason, blocked ? in_the_way : nullptr);
    write_closing_sequence();  // as on every early end; the port is not open
    std::exit(lost_pictures_status);
}

void open_report() {
    if (report_open()) return;
    const char* reason = std::strerror(errno);
    std::printf("\ncannot write the report %s: %s", options.report, reason);
    std::fflush(stdout);
    view_note("cannot write the report %s: %s", options.report, reason);
    write_closing_sequence();
    std::exit(lost_pictures_status);
}

// --new-only cannot keep its promise without the record: every picture
// would come again.  The run ends before the camera is woken.
void open_record() {
    if (record_open() || !options.new_only) return;
    std::printf("\nthe download record %s %s", record_shown_path(), record_open_problem());
    std::fflush(stdout);
    view_note(
        "the download record %s %s; --new-only cannot tell which pictures came before without it, "
        "so the camera was not woken",
        record_shown_path(), record_open_problem());
    write_closing_sequence();
    std::exit(lost_pictures_status);
}

// A stop asked for meanwhile ends the run before an attempt begins: the
// attempt's bytes are no request, yet they start an exchange.
void speed_attempt_boundary(int index) {
    stop_at_boundary();
    view_speed_attempt(index);
}

// Every request about to be written: the stop sees it first (a stop asked
// for ends the run before it), then the camera's silence is judged.
void before_each_request(const unsigned char* message, int /*length*/) {
    stop_before_request(message);
    end_session_if_camera_silent();
}

}  // namespace

int main(int argc, char** argv) {
    open_missing_standard_streams();
    answer_without_camera(argc, argv);
    view_start();
    view_command_line(argc, argv);
    install_interrupt_handlers();
    stop_watch_the_line();
    watch_the_camera();
    before_message = before_each_request;
    on_speed_attempt = speed_attempt_boundary;
    on_speed_answered = view_speed_answered;
    serport = choose_port(options.positional_count, options.positional);
    if (serport == nullptr) {
        serport = "serial1";
        std::fputs(help_text, stdout);
        view_port_refused(options.positional[1]);
        end_early();
    }
    note_positional_arguments(options.positional_count, options.positional);
    // --list writes nothing, so it leaves the folder as it is.
    int folder_error = options.list ? 0 : open_folder_error();
    // A device named on the command line is the port, in every message too.
    if (options.device != nullptr) serport = options.device;
    if (options.list) list_start();
    std::fputs(serport, stdout);
    if (!options.list) {
        check_folder_writable(folder_error);
        open_record();
    }
    open_report();
    stop_at_boundary();
    connect_camera();
    negotiate_speed(starting_speed_index(options.positional_count, options.positional));
    if (!view_speed_found()) view_no_speed(speed_answer_came_damaged(), speed_answer_came_improper());
    run_main_sequence();
    stop_at_boundary();
    write_closing_sequence();
    report_session_cut_short();
    if (options.list) {
        list_finish();
        int status = exchanges_ended() ? lost_pictures_status : 0;
        report_summary(status);
        return status;
    }
    view_finish();
    // The camera's session is over: the record and the hooks keep nobody
    // waiting.
    record_session_ended();
    bool hooks_succeeded = run_hooks();
    int status = nothing_lost() && hooks_succeeded ? 0 : lost_pictures_status;
    report_summary(status);
    return status;
}
