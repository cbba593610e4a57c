// SPDX-License-Identifier: MIT
// Checks a run over the memory port from its record alone: what the camera
// sent, what the program read of it and when, and what the program wrote.
// The replay keeps its own copy of the frame buffer and of both listing
// buffers, so it knows what the program had in front of it at every request,
// and checks the protocol's rules on that:
//
// - every frame the program wrote is whole and well made;
// - requests and acknowledgements alternate, each acknowledgement carrying
//   the sequence of the request it closes;
// - a reply pair is read as two frames, a listing or a chunk reply up to
//   its closing frame (type 3) or the first time-out, not a frame further;
// - folders and files are opened in the walk's order, each naming an entry
//   of the listing that arrived (at most 12 of its characters) that passes
//   the walk's filter, and no such entry is passed over;
// - prepare, list, chunk and release requests carry the handle of the
//   folder or file just opened, in the order open, prepare, list or chunks,
//   release;
// - chunk lengths are min(9308, reported size - asked so far), never past
//   the reported size, none for a size of 0 or less, and no further chunk
//   after one that timed out or brought no data.
//
// It gives the pictures that must land: one for each download whose every
// chunk reply came to its closing frame, with the bytes those frames carried.
#pragma once

#include <string>
#include <vector>

#include "link/memory_port.h"

namespace fuzz {

struct expected_picture {
    std::string base_name;  // "aut_" or "thm_" and the UTC timestamp
    std::string content;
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
