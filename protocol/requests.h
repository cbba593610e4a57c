// SPDX-License-Identifier: MIT
// The requests the program sends, each a message at the start of a message
// frame, built from a static template whose variable fields are filled in
// before it is sent.
#pragma once

#include <cstdint>

constexpr int handle_size = 4;
constexpr int chunk_size = 9308;  // largest chunk length asked for at once
// Body bytes of a chunk answer's first frame that are not file data, and of
// a listing's first frame that are not listing data.
constexpr int chunk_header = 36;
constexpr int listing_header = 20;

// Offsets within a request's message (template index k is frame byte
// k + 1): its command code, its sequence, its parameters (a handle first),
// and the length a chunk request asks for.
constexpr int command_at = 8;        // frame byte 9
constexpr int sequence_at = 16;      // frame byte 17
constexpr int parameters_at = 20;    // frame byte 21
constexpr int chunk_length_at = 24;  // frame bytes 25-28

// Where a reply frame carries the handle (open replies) or the file size
// (the prepare-file reply).
constexpr int reply_field = 25;

// Templates, from frame byte 1 on.  Index k holds frame byte k + 1.
extern unsigned char unk1_str[20];
extern unsigned char getdisk_str[24];
extern unsigned char usedisk_str[37];
extern unsigned char namefordir_str[66];
extern unsigned char nameforfile_str[66];
extern unsigned char pddl_str[24];
extern unsigned char pfdl_str[24];
extern unsigned char ddl_str[32];
extern unsigned char forgetd_str[24];
extern unsigned char forgetf_str[24];
extern unsigned char fdl_str[28];
extern const unsigned char ping_message[16];

// The longest paths that fit the 66-byte path templates.
constexpr int dir_path_limit = 45;
constexpr int file_path_limit = 41;

void send_unknown1();
void send_getdisk();
void send_usedisk();
void send_namefordir(const char* path);
void send_nameforfile(const char* path);
void send_prepdirdl(const unsigned char* handle);
void send_prepfdl(const unsigned char* handle);
void send_dirdl(const unsigned char* handle);
void send_forgetd(const unsigned char* handle);
void send_forgetf(const unsigned char* handle);

// Reply fields, read from `raw_data` right after the reply frame (or from
// another reply frame kept).
void take_handle(unsigned char* handle);
void take_handle_from(const unsigned char* reply, unsigned char* handle);
int32_t reply_file_size();

// Little-endian fields.
void put_le32(unsigned char* at, uint32_t value);
uint32_t get_le32(const unsigned char* at);
