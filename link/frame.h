// SPDX-License-Identifier: MIT
// Writing and reading frames on the port, the frame buffer, the sequence
// counter and the frame dump of the trace.
#pragma once

#include "link/frame_format.h"

// The one frame buffer: every frame is built here, and every frame after the
// greeting is read into it.
extern unsigned char raw_data[frame_size];

// The sequence counter, wrapping from 255 to 0.
extern unsigned char count;

// The chosen port's name ("serial1" to "serial4"), printed in the time-out
// message.
extern const char* serport;

// Called before a message frame (not an acknowledgement) is built and
// written, with its message bytes; and after every frame read whole.  How a
// run sees the requests it makes and the answers it reads (driver/stop).
extern void (*before_message)(const unsigned char* message, int length);
extern void (*after_frame_read)(const unsigned char* frame);

// Writes one frame whose frame bytes 1 to `length` are `message`.  Before a
// request (a message frame), an answer still on its way is let end, and the
// bytes still waiting from an earlier exchange are dropped.
int send(const unsigned char* message, int length);

// Writes the acknowledgement frame carrying `count`.
int send_ack();

// Reads `length` bytes into `buffer`: `length` once all have arrived, 0 after
// a time-out (the time-out message is printed then).
int readpack(unsigned char* buffer, int length);

// One checked frame into `raw_data` (link/checked_reader.h): 300 once 300
// bytes were taken, good or damaged; 0 after a time-out.
int read_frame();

// The 300 bytes of `raw_data`, unformatted, on standard output; then a flush.
void dump_frame();
