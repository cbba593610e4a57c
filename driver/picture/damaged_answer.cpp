// SPDX-License-Identifier: MIT
#include "driver/picture/damaged_answer.h"

#include <cstdio>
#include <cstring>

#include "driver/picture/picture_assembly.h"
#include "driver/picture/repaired_frames.h"
#include "link/frame.h"
#include "link/frame_repair.h"
#include "protocol/requests.h"

namespace {

// File data a full frame carries: the chunk's first frame gives part of its
// body to the chunk header.
constexpr int full_first_frame = max_body - chunk_header;
constexpr int full_frame = max_body;
// A chunk answer is 32 frames; a longer one is not placed.
constexpr int piece_bound = 64;

struct piece {
    int gap_before;  // damaged frames right before it; -1 when not plain
    int length;
    unsigned char data[max_body];
};

// A damaged frame that one flipped bit explains: its data, and where it lay
// among the damaged frames (the `gap`-th run of them, before the piece of
// that number or, for the last, after every piece).
struct repaired_frame {
    int gap;
    int frame_in_gap;
    int flipped;  // the bit put right
    int length;
    unsigned char data[max_body];
};
// A chunk answer is 33 frames with its closing one.
constexpr int repaired_bound = 40;

struct damaged_answer {
    long long reached = 0;
    bool first_frame = false;
    bool frames_full = false;  // every good frame before the damage was full
    long long end = 0;
    int count = 0;
    bool overflow = false;
    bool placed_by_count = false;
    piece pieces[piece_bound];
    int repaired_count = 0;
    repaired_frame repaired[repaired_bound];
};
damaged_answer answer;

// The data of `frames` damaged frames at their full size; `first` says
// whether the chunk's first frame is among them, and is cleared.
long long full_data(int frames, bool& first) {
    if (frames <= 0) return 0;
    long long data = static_cast<long long>(frames) * full_frame;
    if (first) data -= full_frame - full_first_frame;
    first = false;
    return data;
}

// The damaged frames of the `gap`-th run, `bytes` on the line, of which the
// first `data_frames` are data frames: each that one flip explains and that
// is full is noted.  Only a run of whole frames, each 300 bytes, tells where
// every frame of it begins.  Not the picture's first frame, which names it.
void note_repairs(int gap, long long bytes, int data_frames) {
    const unsigned char* line = passed_over_bytes(bytes);
    if (line == nullptr || bytes % frame_size != 0 || data_frames > bytes / frame_size) return;
    for (int j = 0; j < data_frames && answer.repaired_count < repaired_bound; ++j) {
        bool first = gap == 0 && j == 0 && answer.first_frame;
        if (first && answer.reached == 0) continue;
        unsigned char frame[frame_size];
        int flipped = repair_single_flip(line + static_cast<long long>(j) * frame_size, frame);
        if (flipped < 0) continue;
        // Full, as the count took it; never the camera's closing frame.
        if (frame[2] == type_ack || body_length(frame) != max_body) continue;
        repaired_frame& next = answer.repaired[answer.repaired_count++];
        next.gap = gap;
        next.frame_in_gap = j;
        next.flipped = flipped;
        next.length = first ? full_first_frame : full_frame;
        std::memcpy(next.data, frame + (first ? body_start + chunk_header : body_start),
                    static_cast<size_t>(next.length));
    }
}

// Where every frame goes when the gaps are plain and the full damaged
// frames with the good ones fill the chunk exactly (the picture's last
// chunk: but for its last frame, which may be short); false otherwise.
// `gap_at` gets where each run of damaged frames begins (the last, after
// every piece, at `answer.count`).
bool place_by_count(int final_gap, long long (&at)[piece_bound], long long (&gap_at)[piece_bound + 1]) {
    if (final_gap < 0) return false;
    long long p = answer.reached;
    bool first = answer.first_frame;
    for (int k = 0; k < answer.count; ++k) {
        int gap = answer.pieces[k].gap_before;
        // The damage before the first good frame took a frame at least.
        if (gap < 0 || (k == 0 && gap == 0)) return false;
        gap_at[k] = p;
        p += full_data(gap, first);
        at[k] = p;
        p += answer.pieces[k].length;
    }
    gap_at[answer.count] = p;
    bool last_is_first = first && final_gap == 1;
    long long tail = full_data(final_gap, first);
    // The picture's last chunk ends in a frame that holds what is left of
    // it, full or not: when the damage took that frame, the frames before it
    // are full and it holds at least a byte.  A frame miscounted anywhere
    // shifts the sum by a whole frame, out of that span.
    if (final_gap > 0 && answer.end == assembly_size()) {
        long long last_full = last_is_first ? full_first_frame : full_frame;
        return answer.end - p <= tail && answer.end - p > tail - last_full;
    }
    return p + tail == answer.end;
}

// Where the `j`-th damaged frame of a run that begins at `gap_start` lies,
// every frame full; `first` when the run begins with the chunk's first.
long long repaired_offset(long long gap_start, int j, bool first) {
    if (!first) return gap_start + static_cast<long long>(j) * full_frame;
    return j == 0 ? gap_start : gap_start + full_first_frame + static_cast<long long>(j - 1) * full_frame;
}

// The repaired frames of an answer placed by its count: each is placed
// when an earlier answer's copy of its place repaired to the same data.
int place_repaired(const long long (&gap_at)[piece_bound + 1]) {
    int placed = 0;
    for (int r = 0; r < answer.repaired_count; ++r) {
        const repaired_frame& frame = answer.repaired[r];
        bool first = frame.gap == 0 && answer.first_frame;
        long long offset = repaired_offset(gap_at[frame.gap], frame.frame_in_gap, first);
        if (assembly_range_whole(offset, offset + frame.length)) continue;
        if (!repaired_copy_agrees(offset, frame.data, frame.length, frame.flipped)) continue;
        std::printf("\nA damaged frame repaired to the same bytes from two copies: placed");
        std::fflush(stdout);
        assembly_place(offset, frame.data, frame.length);
        ++placed;
    }
    return placed;
}

// Every good frame of the answer was full, but for the chunk's last data
// frame (the last one noted, when no damaged data frame came after it).
bool every_frame_full(int final_gap) {
    if (!answer.frames_full) return false;
    int must_be_full = final_gap == 0 ? answer.count - 1 : answer.count;
    for (int k = 0; k < must_be_full; ++k)
        if (answer.pieces[k].length != full_frame) return false;
    return true;
}

int place_trailing_from_end(int final_gap) {
    if (final_gap != 0) return 0;
    // The good frames after the last damage: the first of them has damaged
    // frames before it.
    int first = answer.count - 1;
    while (first >= 0 && answer.pieces[first].gap_before == 0) --first;
    if (first < 0) return 0;
    long long total = 0;
    for (int k = first; k < answer.count; ++k) total += answer.pieces[k].length;
    long long p = answer.end - total;
    // At least one byte of the damaged frames lies before them.
    if (p <= answer.reached) return 0;
    for (int k = first; k < answer.count; ++k) {
        assembly_place(p, answer.pieces[k].data, answer.pieces[k].length);
        p += answer.pieces[k].length;
    }
    return answer.count - first;
}

}  // namespace

void damaged_answer_begin(long long reached, long long end, bool first_frame, bool frames_full) {
    answer.reached = reached;
    answer.first_frame = first_frame;
    answer.frames_full = frames_full;
    answer.end = end;
    answer.count = 0;
    answer.overflow = false;
    answer.placed_by_count = false;
    answer.repaired_count = 0;
}

void damaged_answer_note(long long passed_over_before) {
    if (answer.count == piece_bound) {
        answer.overflow = true;
        return;
    }
    piece& next = answer.pieces[answer.count++];
    next.gap_before = frames_passed_over(passed_over_before);
    note_repairs(answer.count - 1, passed_over_before, next.gap_before);
    next.length = bounded_body_length(raw_data);
    std::memcpy(next.data, raw_data + body_start, static_cast<size_t>(next.length));
}

int damaged_answer_place(const answer_end& close, bool answers_carry) {
    if (answer.overflow || close.how == answer_close::silent) return 0;
    int final_gap = frames_passed_over(close.passed_over_last);
    // A quiet end came after the damaged closing frame: it is not data.
    if (close.how == answer_close::damaged_close) final_gap = final_gap > 0 ? final_gap - 1 : -1;
    note_repairs(answer.count, close.passed_over_last, final_gap);
    long long at[piece_bound] = {};
    long long gap_at[piece_bound + 1] = {};
    bool by_count = (answers_carry || every_frame_full(final_gap)) && place_by_count(final_gap, at, gap_at);
    if (!by_count) return answers_carry ? place_trailing_from_end(final_gap) : 0;
    for (int k = 0; k < answer.count; ++k)
        assembly_place(at[k], answer.pieces[k].data, answer.pieces[k].length);
    answer.placed_by_count = true;
    return answer.count + place_repaired(gap_at);
}

bool damaged_answer_filled_chunk(bool good_frame_before) {
    return answer.placed_by_count && (good_frame_before || answer.count > 0);
}
