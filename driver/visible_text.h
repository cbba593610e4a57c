// Camera-supplied text for a person's eyes: the camera may put any byte in
// a name, and a terminal takes some of them as commands.
#pragma once

#include <cstddef>

// The most a text of `length` bytes can become.
constexpr size_t visible_size(size_t length) { return 4 * length + 1; }

// Copies `text` into `out` (`size` bytes, NUL included) with every control
// character, DEL and byte above 0x7E written as \xHH.  An escape is never
// cut in half; what does not fit is left out.
void make_visible(const char* text, char* out, size_t size);
