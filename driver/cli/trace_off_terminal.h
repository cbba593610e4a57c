// SPDX-License-Identifier: MIT
// The trace carries the camera's frames byte for byte, and a terminal would
// take some of those bytes for control sequences.  So once the camera is on
// the line, a terminal on standard output gets no more of the trace; what
// was written before (help texts, messages, the port name) stays.
// Standard output that goes anywhere else keeps every byte.
#pragma once

// When standard output is a terminal: writes out what is buffered, sends
// all further output to a sink that takes nothing, and has the view say
// why.  Does nothing otherwise.
void withhold_trace_from_terminal();
