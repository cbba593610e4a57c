// SPDX-License-Identifier: MIT
// Writing and reading frames on the port, and the frame dump of the trace;
// the frame buffer and the sequence counter they use (link/frame_buffer.h).
#pragma once

#include "link/frame_buffer.h"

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
