// SPDX-License-Identifier: MIT
#include "driver/picture/repaired_frames.h"

#include <cstring>
#include <map>

#include "driver/picture/picture_digest.h"

namespace {

// A picture of 2.4 MB in frames; each place costs its digest and length.
constexpr size_t place_bound = 8192;

struct kept_repair {
    int size;
    int flipped;
    // Stays empty when no digest could be made, since the entry starts zeroed.
    char digest[digest_text_size];
};

std::map<long long, kept_repair> kept;

}  // namespace

void repaired_frames_forget() { kept.clear(); }

bool repaired_copy_agrees(long long offset, const unsigned char* data, int size, int flipped) {
    kept_repair copy{};
    copy.size = size;
    copy.flipped = flipped;
    digest_bytes(data, static_cast<size_t>(size), copy.digest);
    auto found = kept.find(offset);
    // An empty digest matches nothing; without that test, two copies of equal length whose digests
    // both failed would count as the same data.
    bool same_data = found != kept.end() && found->second.size == size && copy.digest[0] != '\0' &&
                     std::strcmp(found->second.digest, copy.digest) == 0;
    if (same_data && found->second.flipped != flipped) {
        kept.erase(found);
        return true;
    }
    // The same bit again proves nothing, so the kept entry stays and a later copy repaired at
    // another bit can still confirm it.
    if (same_data) return false;
    // A place already kept is overwritten even when the map is full; the bound only turns away new
    // offsets.
    if (found != kept.end())
        found->second = copy;
    else if (kept.size() < place_bound)
        kept.emplace(offset, copy);
    return false;
}
