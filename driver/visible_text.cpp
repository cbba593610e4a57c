/*
 * Turns text into printable ASCII within a bounded buffer.
 */
#include "driver/visible_text.h"

#include <cstdio>

void make_visible(const char* text, char* out, size_t size) {
    if (size == 0) return;
    size_t at = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        bool plain = byte >= 0x20 && byte < 0x7F;
        size_t needed = plain ? 1 : 4;
        // Keeps a byte for the NUL: with size 5 one escape fits and the next character ends the
        // copy.
        if (at + needed >= size) break;
        if (plain)
            out[at] = static_cast<char>(byte);
        else
            std::snprintf(out + at, 5, "\\x%02x", byte);
        at += needed;
    }
    out[at] = '\0';
}
