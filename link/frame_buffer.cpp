// SPDX-License-Identifier: MIT

#include "link/frame_buffer.h"

#include "link/serial_port.h"

unsigned char raw_data[frame_size];
unsigned char count;
const char* serport = "serial1";
void (*before_message)(const unsigned char* message, int length) = nullptr;
void (*after_frame_read)(const unsigned char* frame) = nullptr;

namespace {
// Nothing sets this back to false, so an ended session stays ended.
bool ended = false;
}  // namespace

void end_exchanges() { ended = true; }
// The port is asked at each call, so a vanished device counts without end_exchanges.
bool exchanges_ended() { return ended || serial.Gone(); }
