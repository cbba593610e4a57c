// SPDX-License-Identifier: MIT
// Copying one camera file, chunk by chunk, into a new local picture file.
#pragma once

// Called for an opened and prepared camera file whose size is above 0; the
// caller releases the file afterwards.
void do_download(const unsigned char* file_handle, int file_size);

// A camera file whose size request went unanswered (a time-out): the walk
// cannot tell whether it holds a picture, so it counts as one not fetched.
void size_unanswered(const char* camera_path);

// A camera file of size 0: not fetched, and no picture lost.
void empty_file_skipped(const char* camera_path);

// False once a picture that the walk downloads did not arrive whole or
// could not be written.
bool every_picture_whole();
