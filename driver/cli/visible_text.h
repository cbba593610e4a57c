// SPDX-License-Identifier: MIT
// Camera-supplied text (folder and file names, paths) made safe to show to a
// person: a terminal must not take any of its bytes for a control sequence.
#pragma once

#include <cstddef>

// The room that the visible form of `length` bytes can take, NUL included.
constexpr size_t visible_size(size_t length) { return 4 * length + 1; }

// Copies `text` into `out` with every control character (below 0x20), DEL
// and every byte above 0x7E written as "\xHH" (lower-case hex digits);
// everything else, the backslash too, as it is.  Stops before an escape or
// byte that would not fit, so `out` always ends with a NUL and never with
// part of an escape.  `out_size` must be at least 1.
void visible_text(const char* text, char* out, size_t out_size);
