// SPDX-License-Identifier: MIT
// Text made safe to show to a person: a terminal must not take any of its
// bytes for a control sequence.  Camera-supplied text (folder and file
// names, paths) is shown in plain ASCII; a local path, which the person
// named or the program made, keeps its characters.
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

// The same for a local path: its UTF-8 characters stay as they are; only
// control characters (C0, DEL and C1) and the bytes of what is no valid
// UTF-8 are written as "\xHH".  A cut never splits a character.
void visible_local_text(const char* text, char* out, size_t out_size);

// A local path, or a text that holds one, in its visible form; a temporary
// that lives until the end of the statement that shows it.
struct shown_local {
    char text[visible_size(4096)];
    explicit shown_local(const char* local_text) { visible_local_text(local_text, text, sizeof text); }
};

// The bytes of the character that begins `text` when it is valid UTF-8 and
// no control character (1 to 4); 0 otherwise.
size_t shown_character_length(const char* text);
