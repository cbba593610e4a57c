// SPDX-License-Identifier: MIT
#include "link/arrivals.h"

#include "link/frame_format.h"

namespace {

constexpr std::uint64_t digest_start = 14695981039346656037ULL;  // FNV-1a
constexpr std::uint64_t digest_prime = 1099511628211ULL;

arrival_brief brief{0, digest_start};

// Frame bytes that two answers to one request may carry differently: the
// camera's sequence byte, the message sequence its replies echo, the handle
// (a new one at every open, echoed in a chunk's first frame), and the check
// sum over them.  Counted by their place in a frame, as a camera that
// repeats itself sends its frames.
bool varies_between_answers(long long at) {
    int in_frame = static_cast<int>(at % frame_size);
    return in_frame == 1 || (in_frame >= 17 && in_frame <= 28) || in_frame == frame_size - 3 ||
           in_frame == frame_size - 2;
}

}  // namespace

void note_arrived(const unsigned char* bytes, long long count) {
    for (long long i = 0; i < count; ++i, ++brief.bytes) {
        if (varies_between_answers(brief.bytes)) continue;
        brief.digest = (brief.digest ^ bytes[i]) * digest_prime;
    }
}

void arrivals_begin() { brief = arrival_brief{0, digest_start}; }

arrival_brief arrivals_since_request() { return brief; }
