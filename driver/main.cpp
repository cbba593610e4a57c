// mirvale: copies the pictures stored in a serial-line camera into the
// current directory.
#include <cstdio>
#include <cstdlib>

#include "driver/connection.h"
#include "driver/interrupt.h"
#include "driver/options.h"
#include "driver/sequence.h"
#include "driver/stale_files.h"
#include "driver/standard_streams.h"
#include "driver/view.h"
#include "link/frame.h"
#include "protocol/speed.h"

namespace {

constexpr int usage_error_status = 2;

// Options that answer without a camera end here.
void answer_without_camera(int argc, char** argv) {
    switch (parse_options(argc, argv)) {
    case command_line::run: return;
    case command_line::help: print_usage(); std::exit(0);
    case command_line::version: print_version(); std::exit(0);
    case command_line::usage_error: std::exit(usage_error_status);
    }
}

}  // namespace

int main(int argc, char** argv) {
    open_missing_standard_streams();
    answer_without_camera(argc, argv);
    view_start();
    install_interrupt_handlers();
    on_speed_attempt = view_speed_attempt;
    on_speed_answered = view_speed_answered;
    serport = choose_port(options.positional_count, options.positional);
    if (serport == nullptr) {
        serport = "serial1";
        std::fputs(help_text, stdout);
        end_early();
    }
    view_stale_files_removed(remove_stale_temporary_files());
    // A device named on the command line is the port, in every message too.
    if (options.device != nullptr) serport = options.device;
    std::fputs(serport, stdout);
    connect_camera();
    negotiate_speed(starting_speed_index(options.positional_count, options.positional));
    if (!view_speed_found()) view_no_speed();
    run_main_sequence();
    write_closing_sequence();
    view_finish();
    return 0;
}
