// SPDX-License-Identifier: MIT
// What arrived from the camera since the last request, in brief: how many
// bytes and a digest of them.  Two answers that arrived the same way give the
// same brief; noise makes them differ from one request to the next.  The
// numbers that the camera may change between two answers to the same
// request (its sequence byte, the message sequence it echoes, a handle, and
// so the check sum) are left out of the digest.
#pragma once

#include <cstdint>

struct arrival_brief {
    long long bytes = 0;
    std::uint64_t digest = 0;
    friend bool operator==(const arrival_brief& a, const arrival_brief& b) {
        return a.bytes == b.bytes && a.digest == b.digest;
    }
};

// The reader tells of every byte it takes from the port, as it takes them.
void note_arrived(const unsigned char* bytes, long long count);
// A request is about to go out: its answer's brief begins.
void arrivals_begin();
// What arrived since the last request.
arrival_brief arrivals_since_request();
