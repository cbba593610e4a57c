// SPDX-License-Identifier: MIT
// A picture put together from the good frames of one or more attempts, each
// at its place in the picture (its data offset).  Later attempts then only
// have to supply what is still missing.  The bytes go to the download's
// temporary file as they come; the picture is whole when every byte up to
// the reported size came in a good frame.
#pragma once

#include "driver/picture/output_file.h"
#include "protocol/requests.h"

// Forgets the last picture; the next one begins with nothing.
void assembly_begin();

// The size the camera reported in this attempt.  The first attempt sets
// it; a later attempt that reports another size is damaged (false).
bool assembly_size_matches(long long file_size);
long long assembly_size();

// Places the good frame data of `size` bytes that belong at `offset`; what
// lies past the reported size is dropped.  Creates the temporary file at the
// first bytes.  Returns the bytes that were missing until now; false is
// never returned, a failed write shows in assembly_disk_failed.
long long assembly_place(long long offset, const unsigned char* data, int size);

// Creates the temporary file unless it exists; false when it cannot be
// created.  Bytes of the first chunk that were held go into it.
bool assembly_open_file();
// The file is not made yet: the first chunk's bytes are held in memory
// until assembly_open_file, or until bytes past the first chunk come, so
// that a picture --new-only finds imported before makes no folder.
void assembly_hold_file();
bool assembly_file_held();
// No file can be created for the picture (its folder cannot be made, errno
// `error`): as if the creation had failed.
void assembly_refuse_file(int error);
// A chunk answer is kept only once it has ended in step with the data it
// was asked for, or up to a damaged frame: a frame lost without a trace
// (the next one then looks like it) must not put data in a wrong place.
// The parts placed since assembly_begin_chunk are forgotten again by
// assembly_drop_chunk (a later attempt writes them anew).
void assembly_begin_chunk();
void assembly_drop_chunk();
// The same across chunks: after a chunk request that was written again
// because its answer never began, the camera may have served the first one
// after all, and then answers every request with the chunk after the one
// asked for.  What is placed from assembly_begin_provisional on is kept
// (assembly_confirm_provisional) only once the attempt has shown the camera
// in step, and forgotten otherwise (assembly_drop_provisional).  While it
// waits, the picture is not whole.
void assembly_begin_provisional();
bool assembly_provisional();
void assembly_confirm_provisional();
void assembly_drop_provisional();

// Whether the temporary file exists, could not be created (errno saved), or
// a write to it failed.
bool assembly_file_open();
bool assembly_cannot_create();
bool assembly_disk_failed();
int assembly_error();

// The name from a good first frame of the first chunk: the base name
// ("aut_..." or "thm_...") and the path the naming rule plans for it.
bool assembly_named();
void assembly_set_name(const char* base_name);
// The name taken from a first chunk that was then dropped is no name.
void assembly_forget_name();
const char* assembly_base_name();
const char* assembly_path();

long long assembly_whole_bytes();
bool assembly_whole();
// Every byte of [from, to) came in a good frame.
bool assembly_range_whole(long long from, long long to);
// Where the last missing byte ends: no chunk past it is needed.  0 once the
// picture is whole.
long long assembly_needed_end();
// The frames still missing, counted as the camera lays a chunk out (a first
// frame of 256 data bytes, then 292 a frame), for a person's view.
int assembly_frames_to_go();

// The first chunk's bytes as they came (for --skip-existing), valid where
// assembly_range_whole says so.
const unsigned char* assembly_first_chunk();
