// SPDX-License-Identifier: MIT
// What every frame shares: the frame buffer, the sequence counter, the
// port's name for the time-out message, and the hooks through which a run
// sees the frames it writes and reads.  Below both the frame functions
// (link/frame.h) and the checked reader (link/checked_reader.h), which
// need them alike.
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
// run sees the requests it makes and the answers it reads (driver/session/stop).
extern void (*before_message)(const unsigned char* message, int length);
extern void (*after_frame_read)(const unsigned char* frame);

// The session with the camera is over before its end: the device went away
// (the port says so), or the run gave up on a camera that stopped
// answering.  From then on no frame is written and every frame read ends at
// once with nothing; the closing sequence is the port's own write.
void end_exchanges();
bool exchanges_ended();
