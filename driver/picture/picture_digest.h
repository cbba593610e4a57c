// SPDX-License-Identifier: MIT
// SHA-256 digests of a picture: one of its first chunk, by which the
// download record knows a picture again after a single chunk, and one of the
// whole picture as it went to disk.
#pragma once

#include <cstddef>

constexpr size_t digest_text_size = 65;  // 64 hexadecimal digits and a NUL

// The digest of `size` bytes, in lowercase hexadecimal.
void digest_bytes(const unsigned char* data, size_t size, char (&text)[digest_text_size]);

// The digest of everything in the file open on `fd`, read from its start
// (a picture may have been put together from frames of several attempts, in
// any order).  False, with an empty text, when it cannot be read.
bool digest_file(int fd, char (&text)[digest_text_size]);
