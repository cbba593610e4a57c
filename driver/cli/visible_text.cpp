// SPDX-License-Identifier: MIT

#include "driver/cli/visible_text.h"

namespace {

// Each byte is judged alone and becomes itself or a four-character escape, so a multi-byte
// character comes out as several escapes.
bool shown_as_is(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of a valid UTF-8 character of two bytes or more that begins
// `s`, or 0: no overlong form, no surrogate, nothing above U+10FFFF.
size_t multibyte_length(const unsigned char* s) {
    unsigned char lead = s[0];
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(s[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
    }
    return 0;
}

// Appends "\xHH" for `c` when it fits; false when it does not.
bool append_escape(unsigned char c, char* out, size_t out_size, size_t* used) {
    static const char hex_digits[] = "0123456789abcdef";
    if (*used + 4 >= out_size) return false;
    out[(*used)++] = '\\';
    out[(*used)++] = 'x';
    out[(*used)++] = hex_digits[c >> 4];
    out[(*used)++] = hex_digits[c & 0x0F];
    return true;
}

// The bytes of the character that begins `text` when it is printable
// ASCII (1); 0 otherwise.
size_t ascii_character_length(const char* text) {
    return shown_as_is(static_cast<unsigned char>(*text)) ? 1 : 0;
}

// `text` into `out`: each character that `shown_length` finds (its bytes)
// as it is, each other byte as "\xHH"; the cut falls before what would
// not fit whole.
void escape_unshown(const char* text, size_t (*shown_length)(const char*), char* out, size_t out_size) {
    size_t used = 0;
    for (const char* p = text; *p != '\0';) {
        size_t length = shown_length(p);
        if (length == 0) {
            if (!append_escape(static_cast<unsigned char>(*p), out, out_size, &used)) break;
            ++p;
            continue;
        }
        if (used + length >= out_size) break;
        for (size_t k = 0; k < length; ++k) out[used++] = *p++;
    }
    out[used] = '\0';
}

}  // namespace

size_t shown_character_length(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (shown_as_is(s[0])) return 1;
    // U+0080 to U+009F, the C1 controls, are two bytes C2 80 to C2 9F.
    if (s[0] == 0xC2 && s[1] < 0xA0) return 0;
    return multibyte_length(s);
}

void visible_text(const char* text, char* out, size_t out_size) {
    escape_unshown(text, ascii_character_length, out, out_size);
}

void visible_local_text(const char* text, char* out, size_t out_size) {
    escape_unshown(text, shown_character_length, out, out_size);
}
