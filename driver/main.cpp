// mirvale: copies the pictures stored in a serial-line camera into the
// current directory.
#include <cstdio>
#include <cstdlib>

#include "driver/connection.h"
#include "driver/interrupt.h"
#include "driver/sequence.h"
#include "driver/stale_files.h"
#include "driver/view.h"
#include "link/frame.h"
#include "protocol/speed.h"

int main(int argc, char** argv) {
    view_start();
    install_interrupt_handlers();
    on_speed_attempt = view_speed_attempt;
    on_speed_answered = view_speed_answered;
    serport = choose_port(argc, argv);
    if (serport == nullptr) {
        serport = "serial1";
        std::fputs(help_text, stdout);
        end_early();
    }
    view_stale_files_removed(remove_stale_temporary_files());
    std::fputs(serport, stdout);
    connect_camera();
    negotiate_speed(starting_speed_index(argc, argv));
    if (!view_speed_found()) view_no_speed();
    run_main_sequence();
    write_closing_sequence();
    view_finish();
    return 0;
}
