// SPDX-License-Identifier: MIT
#include "link/check_sums.h"

#include <cstdio>
#include <cstring>

#include "link/crc_variants.h"
#include "link/frame_format.h"

namespace {

// One way of reckoning: a family, a byte order, and the constant between
// the stored CRC and the one reckoned from zero.
struct way {
    int family = 0;
    bool high_first = false;
    unsigned offset = 0;
};
constexpr int explanations = 2 * crc16_family_count;

camera_check_sums known = camera_check_sums::unknown;
way camera_way;
// Whether frames that fail while the way is unknown are taken as they stand.
bool relying = false;
void (*tell)(const char* format, ...) = nullptr;
bool told = false;

// The last frame that failed while the way was unknown: its bytes under the
// CRC, and the constant each explanation would need for it.
bool have_earlier = false;
unsigned char earlier[crc_span];
unsigned earlier_offsets[explanations];

unsigned stored_crc(const unsigned char* frame, bool high_first) {
    unsigned low = frame[crc_low];
    unsigned high = frame[crc_high];
    return high_first ? (low << 8) | high : (high << 8) | low;
}

way explanation(int index) { return way{index / 2, index % 2 == 1, 0}; }

// The CRC from zero of a frame's span in `family`.  The first family is the
// frames' own: its CRC is the program's, from tables, for every frame of a
// camera that reckons a constant away from it is checked this way.
unsigned plain_crc(int family, const unsigned char* frame) {
    if (family == 0) return static_cast<unsigned>(crc_from_table(frame + crc_first));
    return crc16_plain(crc16_families[family], frame + crc_first, crc_span);
}

unsigned offset_for(const way& w, const unsigned char* frame) {
    return stored_crc(frame, w.high_first) ^ plain_crc(w.family, frame);
}

bool checks_camera_way(const unsigned char* frame) {
    return offset_for(camera_way, frame) == camera_way.offset;
}

void tell_once(bool verified) {
    if (told || tell == nullptr) return;
    told = true;
    if (!verified) {
        tell(
            "the camera's check sums cannot be verified: none of its frames checks, the program's way or "
            "another common one; its frames are taken as they come, so damage on the line would go unseen");
        return;
    }
    const crc16_family& f = crc16_families[camera_way.family];
    tell(
        "the camera reckons its check sums its own way (CRC-16, polynomial 0x%04X, %s, %s byte first, "
        "0x%04X from a zero start and no final xor); its frames are checked that way",
        f.polynomial, f.reflected ? "reflected" : "not reflected", camera_way.high_first ? "high" : "low",
        camera_way.offset);
}

// A failing frame while the way is unknown: with the one before it, of other
// content, does one way explain both?
void compare_with_earlier(const unsigned char* frame) {
    // Both byte orders of a family (explanation i low byte first, i + 1
    // high byte first) share its CRC: it is reckoned once.
    unsigned offsets[explanations];
    for (int i = 0; i < explanations; i += 2) {
        unsigned sum = plain_crc(explanation(i).family, frame);
        offsets[i] = stored_crc(frame, false) ^ sum;
        offsets[i + 1] = stored_crc(frame, true) ^ sum;
    }
    bool other_content = have_earlier && std::memcmp(earlier, frame + crc_first, crc_span) != 0;
    for (int i = 0; other_content && i < explanations; ++i) {
        // The program's own way with markers that are not its own is no
        // other way.
        if (i == 0 && offsets[i] == 0) continue;
        if (offsets[i] == earlier_offsets[i]) {
            camera_way = explanation(i);
            camera_way.offset = offsets[i];
            known = camera_check_sums::likely;
            return;
        }
    }
    have_earlier = true;
    std::memcpy(earlier, frame + crc_first, crc_span);
    std::memcpy(earlier_offsets, offsets, sizeof offsets);
}

}  // namespace

camera_check_sums camera_check_sum_way() { return known; }

void note_camera_frame(const unsigned char* frame) {
    if (known == camera_check_sums::ours || known == camera_check_sums::its_own) return;
    if (frame_is_intact(frame)) {
        known = camera_check_sums::ours;
        return;
    }
    if (known == camera_check_sums::likely) {
        if (checks_camera_way(frame)) {
            known = camera_check_sums::its_own;
            tell_once(true);
        }
        return;
    }
    compare_with_earlier(frame);
}

bool camera_frame_good(const unsigned char* frame) {
    switch (known) {
    case camera_check_sums::ours: return frame_is_intact(frame);
    case camera_check_sums::likely: return frame_is_intact(frame) || checks_camera_way(frame);
    case camera_check_sums::its_own: return checks_camera_way(frame);
    case camera_check_sums::unknown: break;
    }
    if (frame_is_intact(frame)) return true;
    if (!relying) return false;
    tell_once(false);
    return true;
}

void rely_on_camera_check_sums(void (*note)(const char* format, ...)) {
    relying = true;
    tell = note;
    if (known == camera_check_sums::its_own) tell_once(true);
}

long camera_check_sum_offset() {
    if (known != camera_check_sums::likely && known != camera_check_sums::its_own) return 0;
    if (camera_way.family != 0 || camera_way.high_first) return -1;
    return static_cast<long>(camera_way.offset);
}

void forget_camera_check_sums() {
    known = camera_check_sums::unknown;
    relying = false;
    tell = nullptr;
    told = false;
    have_earlier = false;
}
