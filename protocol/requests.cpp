// SPDX-License-Identifier: MIT

#include "protocol/requests.h"

#include <cstring>

#include "link/frame.h"

// Offsets within a template (frame byte k is template index k - 1).
namespace {
constexpr int body_length_at = 2;      // frame bytes 3-4
constexpr int message_length_at = 12;  // frame bytes 13-16
}  // namespace

#define HEADER(command, flags, length)                                                                      \
    0x00, type_message, (length), 0x00, 0x00, 0x00, 0x00, 0x00, (command), 0x00,                            \
        static_cast<unsigned char>((flags)&0xFF), static_cast<unsigned char>((flags) >> 8), (length), 0x00, \
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00

unsigned char unk1_str[20] = {HEADER(0x1E, 0x6001, 0x10)};
unsigned char getdisk_str[24] = {HEADER(0x18, 0x6001, 0x14), 0x1E, 0x00, 0x00, 0x00};
unsigned char usedisk_str[37] = {HEADER(0x14, 0xA021, 0x21),
                                 'R',
                                 'E',
                                 'M',
                                 'O',
                                 'V',
                                 'A',
                                 'B',
                                 'L',
                                 'E',
                                 '_',
                                 '1',
                                 ':',
                                 0x00,
                                 0x00,
                                 0x00,
                                 0x00,
                                 0x00};
unsigned char namefordir_str[66] = {HEADER(0x02, 0xA021, 0x00)};
unsigned char nameforfile_str[66] = {HEADER(0x01, 0xA041, 0x00), 0x01, 0x00, 0x00, 0x00};
unsigned char pddl_str[24] = {HEADER(0x04, 0x6001, 0x14)};
unsigned char pfdl_str[24] = {HEADER(0x17, 0x6001, 0x14)};
unsigned char ddl_str[32] = {HEADER(0x2A, 0xA081, 0x1C), 0, 0, 0, 0, 0xE8, 0x03, 0x00, 0x00};
unsigned char forgetd_str[24] = {HEADER(0x03, 0x6001, 0x14)};
unsigned char forgetf_str[24] = {HEADER(0x11, 0x6001, 0x14)};
unsigned char fdl_str[28] = {HEADER(0x12, 0x6001, 0x18)};
// The ping message ends with its message length: no sequence, no parameters.
const unsigned char ping_message[16] = {0x00, type_message, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x31, 0x00,         0x01, 0x60, 0x0C, 0x00, 0x00, 0x00};

#undef HEADER

void put_le32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get_le32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

namespace {

// Every request but the ping takes a fresh message sequence.
void next_sequence(unsigned char* message) {
    ++count;
    message[sequence_at] = count;
}

void send_with_handle(unsigned char* message, int size, const unsigned char* handle) {
    next_sequence(message);
    std::memcpy(message + parameters_at, handle, handle_size);
    send(message, size);
}

// Writes the path and its NUL at `path_at`, sets both length fields to the
// message's body length and sends it.  Lengths are written full-width; for
// the paths the templates hold they fit in one byte and the upper bytes
// stay zero as in the template.
void send_path_request(unsigned char* message, int capacity, int path_at, const char* path) {
    int length = static_cast<int>(std::strlen(path));
    if (length > capacity - path_at - 1) length = capacity - path_at - 1;
    next_sequence(message);
    std::memcpy(message + path_at, path, static_cast<size_t>(length));
    message[path_at + length] = 0x00;
    int size = path_at + length + 1;  // N: the message fills frame bytes 1 to N
    int body = size - 4;
    message[body_length_at] = static_cast<unsigned char>(body & 0xFF);
    message[body_length_at + 1] = static_cast<unsigned char>(body >> 8);
    put_le32(message + message_length_at, static_cast<uint32_t>(body));
    send(message, size);
}

// A file path longer than the template holds is sent whole, from a buffer
// with the same layout that spans the whole message area of a frame.
unsigned char wide_nameforfile_str[max_message];

}  // namespace

void send_unknown1() {
    next_sequence(unk1_str);
    send(unk1_str, sizeof unk1_str);
}

void send_getdisk() {
    next_sequence(getdisk_str);
    send(getdisk_str, sizeof getdisk_str);
}

void send_usedisk() {
    next_sequence(usedisk_str);
    send(usedisk_str, sizeof usedisk_str);
}

void send_namefordir(const char* path) {
    send_path_request(namefordir_str, sizeof namefordir_str, parameters_at, path);
}

void send_nameforfile(const char* path) {
    constexpr int path_at = parameters_at + 4;  // after the value 1
    if (std::strlen(path) <= static_cast<size_t>(file_path_limit)) {
        send_path_request(nameforfile_str, sizeof nameforfile_str, path_at, path);
        return;
    }
    std::memcpy(wide_nameforfile_str, nameforfile_str, path_at);
    send_path_request(wide_nameforfile_str, sizeof wide_nameforfile_str, path_at, path);
}

void send_prepdirdl(const unsigned char* handle) { send_with_handle(pddl_str, sizeof pddl_str, handle); }
void send_prepfdl(const unsigned char* handle) { send_with_handle(pfdl_str, sizeof pfdl_str, handle); }
void send_dirdl(const unsigned char* handle) { send_with_handle(ddl_str, sizeof ddl_str, handle); }
void send_forgetd(const unsigned char* handle) { send_with_handle(forgetd_str, sizeof forgetd_str, handle); }
void send_forgetf(const unsigned char* handle) { send_with_handle(forgetf_str, sizeof forgetf_str, handle); }

void take_handle(unsigned char* handle) { take_handle_from(raw_data, handle); }
void take_handle_from(const unsigned char* reply, unsigned char* handle) {
    std::memcpy(handle, reply + reply_field, handle_size);
}

int32_t reply_file_size() { return static_cast<int32_t>(get_le32(raw_data + reply_field)); }
