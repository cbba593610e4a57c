// SPDX-License-Identifier: MIT

#include "driver/picture/temporary_name.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Hidden and never ending in ".jpg": cannot be taken for a picture.  The
// process ID in the name tells a later run whether its writer still lives.
constexpr char temp_prefix[] = ".mirvale-";
constexpr char temp_suffix[] = ".part";
constexpr char temp_pattern[] = "%s%ld-%u%s";  // prefix, process ID, serial number, suffix

// Reads the decimal digits at `text` (at most 10) into `value`; returns
// where they end, or nullptr when there are none or too many.
const char* read_digits(const char* text, unsigned long long* value) {
    constexpr int most_digits = 10;
    const char* p = text;
    *value = 0;
    while (*p >= '0' && *p <= '9' && p - text < most_digits)
        *value = *value * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == text || (*p >= '0' && *p <= '9')) return nullptr;
    return p;
}

}  // namespace

void format_temporary_name(char* name, size_t size, long pid, unsigned serial_number) {
    std::snprintf(name, size, temp_pattern, temp_prefix, pid, serial_number, temp_suffix);
}

bool temporary_file_writer(const char* name, long* pid) {
    size_t prefix_length = sizeof temp_prefix - 1;
    if (std::strncmp(name, temp_prefix, prefix_length) != 0) return false;
    unsigned long long process = 0, serial_number = 0;
    const char* p = read_digits(name + prefix_length, &process);
    if (p == nullptr || *p != '-') return false;
    p = read_digits(p + 1, &serial_number);
    if (p == nullptr || process == 0 || process > INT_MAX || serial_number > UINT_MAX) return false;
    // Exactly what output_create would have made: no leading zeros, the
    // suffix and nothing after it.
    char again[temporary_name_size];
    format_temporary_name(again, sizeof again, static_cast<long>(process),
                          static_cast<unsigned>(serial_number));
    if (std::strcmp(again, name) != 0) return false;
    *pid = static_cast<long>(process);
    return true;
}
