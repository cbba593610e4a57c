// SPDX-License-Identifier: MIT
// Checks a run over the memory port from its record alone: what the camera
// sent, what the program read of it and when, and what the program wrote.
// The replay cuts what was read of each answer into frames by the reader's
// own rule (a frame in step is taken as it comes; after a damaged one, the
// next is the first place where the markers and the CRC agree), so it knows
// which frames the program could use, and checks the protocol's rules on
// that:
//
// - every frame the program wrote is whole and well made;
// - requests and acknowledgements alternate, one acknowledgement per
//   answer, carrying the sequence of the request it closes;
// - a reply pair that came in step (a good reply frame, then a good
//   acknowledgement frame) is read as those two frames and no byte more;
//   one out of step is followed by a quiet line (a time-out) before the
//   next request;
// - a listing or chunk answer is read up to its closing frame (the first
//   good acknowledgement) and not a byte further, or up to a time-out;
//   after a time-out that followed bytes, the line is let go quiet;
// - folders and files are opened in the walk's order, each naming an entry
//   of the listing that arrived (at most 12 of its characters) that passes
//   the walk's filter, and no such entry is passed over;
// - a failed unit (a folder's open, prepare and list; a file's open,
//   prepare and download) is released when a good open reply gave a handle
//   and tried again from its open, exactly as long as --retries and the
//   limit of 16 attempts allow; its closing release is repeated on its own
//   while out of step, within the same bounds;
// - prepare, list, chunk and release requests carry the handle of the
//   folder or file just opened;
// - an attempt asks for chunks from the start of the picture, each
//   min(9308, reported size - its offset) long, never past the reported
//   size nor past the last byte still missing, none for a size of 0 or
//   less, and none after one that timed out, brought no data or did not
//   end in step.
//
// It gives the pictures that must land, put together as the protocol
// places the good frames of every attempt: one for each download whose
// every byte up to the reported size came in a good frame, with those
// bytes; and a damaged one for each named picture not whole after its last
// attempt.
#pragma once

#include <string>
#include <vector>

#include "link/memory_port.h"

namespace fuzz {

struct expected_picture {
    std::string base_name;  // "aut_" or "thm_" and the UTC timestamp
    std::string content;
    // Not whole after its last attempt: kept as "<name>.damaged.jpg",
    // whatever it holds.
    bool damaged = false;
};

// Where the record begins.
struct replay_start {
    // The root folder's listing transfer, requested before the record began,
    // then the walk.
    bool root_listing = true;
    // Otherwise a download of a file already opened and prepared.
    int file_size = 0;
    unsigned char handle[4] = {};
};

// Fails (fuzz::fail) at the first broken rule.
std::vector<expected_picture> replay_line(const std::vector<memory_event>& record, const replay_start& start);

}  // namespace fuzz
