// SPDX-License-Identifier: MIT
// The fixed 300-byte frame that carries everything on the line after the
// wake-up sequence, in both directions.  Pure layout code: no port, no I/O,
// so the simulated camera and the fuzzers share it with the program.
#pragma once

#include <cstddef>

constexpr int frame_size = 300;
constexpr int crc_first = 1;  // the CRC covers frame bytes 1 to 296
constexpr int crc_span = 296;
constexpr int crc_low = 297;
constexpr int crc_high = 298;
constexpr int end_index = 299;
constexpr int body_start = 5;
constexpr int max_body = 292;     // frame bytes 5 to 296
constexpr int max_message = 296;  // frame bytes 1 to 296

constexpr unsigned char start_marker = 0xC0;
constexpr unsigned char end_marker = 0xC1;
constexpr unsigned char type_ack = 0x03;
constexpr unsigned char type_message = 0x10;

// CRC over the 296 bytes that begin at `data` (frame byte 1 of a frame),
// bit by bit, reflected polynomial 0x8408, initial value 0, no final xor.
int crc(const unsigned char* data);

// The same CRC from tables, eight bytes a step, for every frame the program
// checks or builds: bit by bit, checking each received frame was most of a
// download's processor time, and building each request and acknowledgement
// most of a long walk's.  Bit by bit stays as the reference it is tested
// against.
int crc_from_table(const unsigned char* data);

// The same CRC over any number of bytes.
int crc_bytes(const unsigned char* data, size_t size);

// Fills all 300 bytes of `frame`: markers, `length` message bytes from frame
// byte 1 on, zero fill and the CRC.  `length` must be 0 to 296.
void build_frame(unsigned char* frame, const unsigned char* message, int length);

// The 15-bit body length of a received frame: byte 3 low, the low seven bits
// of byte 4 high.
int body_length(const unsigned char* frame);

// A received body length bounded to what a frame can hold.
inline int bounded_body_length(const unsigned char* frame) {
    int length = body_length(frame);
    return length > max_body ? max_body : length;
}

// True when markers and CRC of a received frame are as the frame writer
// makes them.
bool frame_is_intact(const unsigned char* frame);
