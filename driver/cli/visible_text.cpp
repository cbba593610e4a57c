// SPDX-License-Identifier: MIT

#include "driver/cli/visible_text.h"

namespace {

// Each byte is judged alone and becomes itself or a four-character escape, so a multi-byte
// character comes out as several escapes.
bool shown_as_is(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

void visible_text(const char* text, char* out, size_t out_size) {
    static const char hex_digits[] = "0123456789abcdef";
    size_t used = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (shown_as_is(c)) {
            if (used + 1 >= out_size) break;
            out[used++] = static_cast<char>(c);
            continue;
        }
        // Four characters and the NUL must fit: an out_size of 5 holds just one escape.
        if (used + 4 >= out_size) break;
        out[used++] = '\\';
        out[used++] = 'x';
        out[used++] = hex_digits[c >> 4];
        out[used++] = hex_digits[c & 0x0F];
    }
    out[used] = '\0';
}
