// mirvale: copies the pictures stored in a serial-line camera into the
// current directory.
#include <cstdio>
#include <cstdlib>

#include "driver/connection.h"
#include "driver/interrupt.h"
#include "driver/sequence.h"
#include "link/frame.h"
#include "protocol/speed.h"

int main(int argc, char** argv) {
    install_interrupt_handlers();
    serport = choose_port(argc, argv);
    if (serport == nullptr) {
        serport = "serial1";
        std::fputs(help_text, stdout);
        end_early();
    }
    std::fputs(serport, stdout);
    connect_camera();
    negotiate_speed(starting_speed_index(argc, argv));
    run_main_sequence();
    write_closing_sequence();
    return 0;
}
