// SPDX-License-Identifier: MIT
// Whether a picture is already in its folder (picture_folder.h), for
// --skip-existing, and before a picture saved whole gets a name of its own.
#pragma once

#include <cstddef>

// Looks for a regular file under one of the names the naming rule gives
// `base_name` ("<base>.jpg", "<base>-<k>.jpg" with k from 2 up) that has
// `file_size` bytes and begins with the `length` bytes of `first_chunk`.
// True, with its name in `found` (`found_size` bytes), when there is one.
bool find_existing_picture(const char* base_name, long long file_size, const unsigned char* first_chunk,
                           size_t length, char* found, size_t found_size);

// Looks for a regular file under one of those names with the same bytes as
// the whole picture: `file_size` bytes of the SHA-256 `sha256` (lowercase
// hexadecimal).  True, with its name in `found`, when there is one: then
// the picture is here already and needs no other name.
bool find_identical_picture(const char* base_name, long long file_size, const char* sha256, char* found,
                            size_t found_size);

// The part of `name` after `stem` and the suffix "-<k>" that the naming rule
// may add (k from 2 up, no leading zero), or after `stem` alone when no such
// suffix follows; nullptr when `name` does not begin with `stem` or has the
// suffix "-1".
const char* past_numbered_stem(const char* name, const char* stem);
