// SPDX-License-Identifier: MIT

#include "link/frame.h"

#include <cstdio>

#include "link/checked_reader.h"
#include "link/serial_port.h"

namespace {
// A request's command code: frame byte 9.
constexpr int message_command_at = 8;
// The acknowledgement frame's message bytes; the first is replaced by
// `count` before every use.
unsigned char ack_str[9] = {0x00, type_ack, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
}  // namespace

int send(const unsigned char* message, int length) {
    if (length > 1 && message[1] == type_message) {
        if (before_message != nullptr) before_message(message, length);
        prepare_for_request(length > message_command_at ? message[message_command_at] : 0);
    }
    build_frame(raw_data, message, length);
    if (exchanges_ended()) return 0;
    return static_cast<int>(serial.Write(raw_data, frame_size));
}

int send_ack() {
    ack_str[0] = count;
    return send(ack_str, 8);
}

namespace {
int timed_out() {
    std::printf("\nTimeout expired - maybe camera isn't connected to %s!!!", serport);
    return 0;
}
}  // namespace

int readpack(unsigned char* buffer, int length) {
    if (exchanges_ended()) return 0;
    int got = 0;
    while (got < length) {
        ssize_t waiting = serial.WaitForInput(static_cast<size_t>(length - got));
        if (waiting <= 0) return timed_out();
        int wanted = (got + waiting < length) ? static_cast<int>(waiting) : length - got;
        ssize_t delivered = serial.Read(buffer + got, static_cast<size_t>(wanted));
        if (delivered > 0) got += static_cast<int>(delivered);
        // Fewer bytes than were waiting: the device failed under us, and no
        // more will come for this frame.
        if (delivered < wanted) return timed_out();
    }
    if (after_frame_read != nullptr) after_frame_read(buffer);
    return got;
}

int read_frame() { return read_checked_frame(); }

void dump_frame() {
    std::fwrite(raw_data, 1, frame_size, stdout);
    std::fflush(stdout);
}
