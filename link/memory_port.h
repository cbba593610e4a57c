// SPDX-License-Identifier: MIT
// The port's second implementation (memory_port.cpp, linked in place of
// serial_port.cpp): the camera's bytes come from a script in memory and the
// program's bytes are recorded, for the fuzzers and in-process tests.  No
// device, no waiting: a read for which the script has nothing left is a
// time-out at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Bytes that arrive together, optionally followed by a silence past the
// port's time-out (one wait for input then gives 0).
struct memory_piece {
    std::string bytes;
    bool silence_after = false;
};

// What happened on the line, in order: the program wrote bytes, received bytes,
// or waited for input in vain (a time-out).
struct memory_event {
    enum kind_type { written, received, timed_out } kind;
    std::string_view bytes;
};

// Replaces the script and empties the record; the port is closed.  The
// record's memory is kept for the next script: a fuzzer then allocates
// nothing per frame.
void memory_port_load(std::vector<memory_piece> pieces);
// Adds to the end of the script: a camera that answers what it was asked.
void memory_port_append(memory_piece piece);
// Called with every Write's bytes after they are recorded; may append.
void memory_port_on_write(void (*answer)(const unsigned char* bytes, std::size_t count));
// The record so far; it and the bytes it shows stay valid until the port is
// used again.
const std::vector<memory_event>& memory_port_record();
