// SPDX-License-Identifier: MIT
// SHA-256 digests of a picture as it arrives: one of its first chunk, by
// which the download record knows a picture again after a single chunk, and
// one of the whole picture.
#pragma once

#include <cstddef>

constexpr size_t digest_text_size = 65;  // 64 hexadecimal digits and a NUL

// Starts both digests for a new picture.
void digest_start();
// Adds file data; `first_chunk` while it belongs to the picture's first chunk.
void digest_add(const unsigned char* data, size_t size, bool first_chunk);
// The digests so far, in lowercase hexadecimal.  Either can be asked for at
// any time; the data added later still counts.
void digest_first_chunk(char (&text)[digest_text_size]);
void digest_whole(char (&text)[digest_text_size]);
