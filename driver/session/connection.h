// SPDX-License-Identifier: MIT
// The command line, the connection and greeting, and the early end that
// writes the closing sequence (closing_sequence.h).
#pragma once

extern const char help_text[];

// The port named by the second positional argument, "serial1" without one;
// nullptr when it is not a port number.
const char* choose_port(int given, char** positional);

// The starting speed index from the first positional argument: the index
// of a speed the line offers given in bits per second ("9600" to "115200"),
// else the index its first character names, else 4.
int starting_speed_index(int given, char** positional);

// Says on standard error how a positional argument was read when it is
// more than one character (and no speed in bits per second), or a speed
// that is no index: only its first character counts.
void note_positional_arguments(int given, char** positional);

// Writes the closing sequence and ends the process with status -1.
[[noreturn]] void end_early();

// Opens and configures the port, wakes the camera up, reads and acknowledges
// its greeting and pauses.  Ends the run early when that fails.
void connect_camera();
