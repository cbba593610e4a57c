// SPDX-License-Identifier: MIT
// Copying one camera file, chunk by chunk, into a new local picture file:
// one attempt.  What becomes of the picture it makes is saved_picture.h's.
#pragma once

enum class download_end {
    whole,         // every byte came in a good frame; saved under its name
    not_whole,     // frames are still missing: another attempt may bring them
    already_here,  // --skip-existing or --new-only knew it, or the choice left it out
    stopped,       // no file could be created or written; reported
};

// One attempt at an opened and prepared camera file whose size is above 0
// (the size the picture assembly holds); the caller releases the file
// afterwards.  Only the chunks up to the last byte still missing are asked
// for.
download_end do_download(const unsigned char* file_handle, int file_size);

// Forgets what earlier chunk answers showed of the camera (whether they carry
// exactly the length asked for): a new run in the same process begins
// knowing nothing, as the fuzzers' inputs do.
void forget_chunk_answers_seen();
// Whether the last attempt ended at a time-out.
bool download_timed_out();
