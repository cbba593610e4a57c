// SPDX-License-Identifier: MIT

#include "driver/session/connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "driver/cli/options.h"
#include "driver/cli/trace_off_terminal.h"
#include "driver/cli/view.h"
#include "driver/importer/run_report.h"
#include "driver/session/closing_sequence.h"
#include "driver/session/stop.h"
#include "link/check_sums.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/serial_port.h"
#include "protocol/speed.h"

const char help_text[] =
    "\n 1-st argument (speed) must be 0 (for 9600), 1 (for 19200),  2 (for 38400), 3 (for 57600), "
    "4 (for 115200) bps\n2-nd argument must be port number in range 1-4\n";

namespace {

const char* const port_names[] = {"serial1", "serial2", "serial3", "serial4"};
const unsigned char wakeup_sequence[6] = {0x00, 0x53, 0x55, 0x55, 0x55, 0x55};
constexpr int greeting_buffer_size = 1024;
constexpr int64_t read_timeout_us = 5000000;

void configure_line() {
    serial.SetDataBits(bits_8);
    serial.SetStopBits(stop_1);
    serial.SetParityMode(parity_none);
    serial.SetFlowControl(options.no_flow_control ? 0 : flow_hardware);
    serial.SetDataRate(rate_9600);
    serial.ClearInput();
    serial.ClearOutput();
    serial.SetTimeout(read_timeout_us);
    serial.SetBlocking(true);
}

// The greeting is its two frames' worth of bytes, whatever they hold: their
// markers, CRC and content are not examined.  A frame that did not come in
// time ends the run.
void read_greeting_frame(unsigned char* greeting, bool second) {
    bool came = (second ? read_following_frame() : read_frame()) != 0;
    std::memcpy(greeting, raw_data, frame_size);
    if (!came) {
        // With flow control, a CTS held low keeps the wake-up from leaving.
        bool cts_low = !options.no_flow_control && serial.ClearToSend() == 0;
        view_no_greeting(serport, serial.DevicePath(), cts_low);
        std::printf("\nSorry - cannot connect!");
        end_early();
    }
}

}  // namespace

const char* choose_port(int given, char** positional) {
    if (given < 2) return port_names[0];
    char digit = positional[1][0];
    if (digit < '1' || digit > '4') return nullptr;
    return port_names[digit - '1'];
}

namespace {

// The speeds of the indexes 0 to 4, as a person may give them in place of
// the index.
const char* const speeds_in_bits_per_second[] = {"9600", "19200", "38400", "57600", "115200"};

// The index of a speed given in bits per second, or -1.
int index_of_speed(const char* argument) {
    for (int index = 0; index < 5; ++index)
        if (std::strcmp(argument, speeds_in_bits_per_second[index]) == 0) return index;
    return -1;
}

}  // namespace

int starting_speed_index(int given, char** positional) {
    if (given < 1) return 4;
    int index_given = index_of_speed(positional[0]);
    if (index_given >= 0) return index_given;
    if (positional[0][0] >= '0' && positional[0][0] <= '4') return positional[0][0] - '0';
    return 4;
}

void note_positional_arguments(int given, char** positional) {
    if (given >= 1) {
        const char* argument = positional[0];
        bool an_index = argument[0] >= '0' && argument[0] <= '4';
        if ((!an_index || argument[1] != '\0') && index_of_speed(argument) < 0)
            view_speed_argument(argument, starting_speed_index(given, positional));
    }
    if (given >= 2 && positional[1][0] != '\0' && positional[1][1] != '\0')
        view_port_argument(positional[1], positional[1][0] - '0');
}

void end_early() {
    stop_at_boundary();  // a stop asked for meanwhile ends with its signal
    write_closing_sequence();
    report_summary(255);  // the status of exit(-1)
    std::exit(-1);
}

void connect_camera() {
    if (serial.Open(serport) == 0) {
        view_open_failed(serport, serial.DevicePath(), serial.OpenError());
        std::printf("\ncannot open %s", serport);
        end_early();
    }
    withhold_trace_from_terminal();
    view_connecting(serport, serial.DevicePath());
    configure_line();
    serial.Write(wakeup_sequence, sizeof wakeup_sequence);

    unsigned char greeting[greeting_buffer_size];
    read_greeting_frame(greeting, false);
    std::printf("\nRead BSerial  n=%d\n", frame_size);
    std::fwrite(greeting, 1, frame_size, stdout);
    std::fflush(stdout);
    read_greeting_frame(greeting, true);
    // The greeting's frames are taken whatever they hold; from here on a
    // frame is checked once the camera has shown how it reckons its check
    // sums, and taken as it stands until then.
    rely_on_camera_check_sums(view_note);
    // A byte that the line doubled in the greeting is no part of the ping's
    // answer.
    drop_waiting_input();
    send_ack();
    pause_seconds(1);
}
