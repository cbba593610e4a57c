// SPDX-License-Identifier: MIT
#include "driver/picture/picture_assembly.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "driver/picture/repaired_frames.h"
#include "link/frame_format.h"

namespace {

constexpr int first_frame_data = max_body - chunk_header;
constexpr int frame_data = max_body;

struct assembly {
    long long size = -1;  // not reported yet
    // The bytes that came in good frames: [start, end) ranges, apart and in
    // order, keyed by their start.
    std::map<long long, long long> whole;
    long long whole_bytes = 0;
    long long appended = 0;  // the file grows at its end up to here
    bool file_open = false;
    bool held = false;  // the first chunk's bytes wait in memory for the file
    bool cannot_create = false;
    bool disk_failed = false;
    int error = 0;
    bool named = false;
    char base_name[name_limit] = {};
    char path[name_limit] = {};
    unsigned char first_chunk[chunk_size] = {};
    // The parts the chunk being read has added.
    std::vector<std::pair<long long, long long>> chunk_parts;
    // The parts added since a chunk request was repeated, while they wait
    // for the attempt's end to show them right.
    bool provisional = false;
    std::vector<std::pair<long long, long long>> provisional_parts;
};

assembly current;

void write_part(long long offset, const unsigned char* data, int size) {
    if (current.disk_failed) return;
    bool written =
        offset == current.appended ? output_write(data, size) : output_write_at(offset, data, size);
    if (!written) {
        current.disk_failed = true;
        current.error = output_error();
        return;
    }
    if (offset == current.appended) current.appended += size;
}

bool open_output() {
    if (current.file_open || current.cannot_create) return current.file_open;
    current.held = false;
    if (output_create()) {
        current.file_open = true;
    } else {
        current.cannot_create = true;
        current.error = errno;
    }
    return current.file_open;
}

// Notes [from, to) as whole, joined with the ranges it touches.
void note_whole(long long from, long long to) {
    auto next = current.whole.upper_bound(from);
    if (next != current.whole.begin()) {
        auto before = std::prev(next);
        if (before->second >= from) {
            from = before->first;
            if (before->second > to) to = before->second;
            current.whole_bytes -= before->second - before->first;
            current.whole.erase(before);
        }
    }
    while (next != current.whole.end() && next->first <= to) {
        if (next->second > to) to = next->second;
        current.whole_bytes -= next->second - next->first;
        next = current.whole.erase(next);
    }
    current.whole[from] = to;
    current.whole_bytes += to - from;
}

// Takes [from, to) out of the whole ranges.
void forget_whole(long long from, long long to) {
    auto next = current.whole.upper_bound(from);
    if (next != current.whole.begin()) --next;
    while (next != current.whole.end() && next->first < to) {
        long long start = next->first;
        long long end = next->second;
        if (end <= from) {
            ++next;
            continue;
        }
        current.whole_bytes -= end - start;
        next = current.whole.erase(next);
        if (start < from) {
            current.whole[start] = from;
            current.whole_bytes += from - start;
        }
        if (end > to) {
            current.whole[to] = end;
            current.whole_bytes += end - to;
        }
    }
}

}  // namespace

void assembly_begin() {
    current = assembly{};
    repaired_frames_forget();
}

void assembly_begin_chunk() { current.chunk_parts.clear(); }

void assembly_drop_chunk() {
    for (const auto& [from, to] : current.chunk_parts) forget_whole(from, to);
    current.chunk_parts.clear();
}

void assembly_begin_provisional() { current.provisional = true; }

bool assembly_provisional() { return current.provisional; }

void assembly_confirm_provisional() {
    current.provisional = false;
    current.provisional_parts.clear();
}

void assembly_drop_provisional() {
    for (const auto& [from, to] : current.provisional_parts) forget_whole(from, to);
    assembly_confirm_provisional();
}

void assembly_forget_name() { current.named = false; }

bool assembly_size_matches(long long file_size) {
    if (current.size < 0) current.size = file_size;
    return current.size == file_size;
}

long long assembly_size() { return current.size; }

long long assembly_place(long long offset, const unsigned char* data, int size) {
    if (size <= 0 || offset < 0 || offset >= current.size) return 0;
    if (offset + size > current.size) size = static_cast<int>(current.size - offset);
    // Past the first chunk nothing waits: the file is made for it.
    if (current.held && offset + size > chunk_size) assembly_open_file();
    if (!current.held && !open_output()) return 0;
    // Only the parts still missing are written: the rest is on file already.
    long long added = 0;
    long long at = offset;
    long long end = offset + size;
    while (at < end) {
        auto next = current.whole.upper_bound(at);
        if (next != current.whole.begin() && std::prev(next)->second > at) {
            at = std::prev(next)->second;
            continue;
        }
        long long stop = next != current.whole.end() && next->first < end ? next->first : end;
        // The first chunk's copy keeps the bytes that came first, as the
        // file does: an answer later found to be another chunk's is taken
        // out of both alike.
        if (at < chunk_size) {
            long long kept = stop < chunk_size ? stop : chunk_size;
            std::memcpy(current.first_chunk + at, data + (at - offset), static_cast<size_t>(kept - at));
        }
        if (!current.held) write_part(at, data + (at - offset), static_cast<int>(stop - at));
        current.chunk_parts.emplace_back(at, stop);
        if (current.provisional) current.provisional_parts.emplace_back(at, stop);
        added += stop - at;
        at = stop;
    }
    if (added > 0) note_whole(offset, end);
    return added;
}

bool assembly_open_file() {
    bool was_held = current.held;
    if (!open_output() || !was_held) return current.file_open;
    // What came of the first chunk while the file waited.
    for (const auto& [from, to] : current.whole) {
        if (from >= chunk_size) break;
        long long end = to < chunk_size ? to : chunk_size;
        write_part(from, current.first_chunk + from, static_cast<int>(end - from));
    }
    return current.file_open;
}

void assembly_hold_file() {
    if (!current.file_open && !current.cannot_create) current.held = true;
}

bool assembly_file_held() { return current.held; }

void assembly_refuse_file(int error) {
    if (current.file_open) return;
    current.cannot_create = true;
    current.error = error;
}
bool assembly_file_open() { return current.file_open; }
bool assembly_cannot_create() { return current.cannot_create; }
bool assembly_disk_failed() { return current.disk_failed; }
int assembly_error() { return current.error; }

bool assembly_named() { return current.named; }

void assembly_set_name(const char* base_name) {
    std::snprintf(current.base_name, sizeof current.base_name, "%s", base_name);
    plan_picture_path(current.base_name, current.path);
    current.named = true;
}

const char* assembly_base_name() { return current.base_name; }
const char* assembly_path() { return current.path; }

long long assembly_whole_bytes() { return current.whole_bytes; }

bool assembly_range_whole(long long from, long long to) {
    if (from >= to) return true;
    auto next = current.whole.upper_bound(from);
    if (next == current.whole.begin()) return false;
    return std::prev(next)->second >= to;
}

bool assembly_whole() {
    return current.size >= 0 && !current.provisional && assembly_range_whole(0, current.size);
}

long long assembly_needed_end() {
    if (current.size <= 0 || assembly_whole()) return 0;
    if (current.whole.empty()) return current.size;
    auto last = std::prev(current.whole.end());
    if (last->second < current.size) return current.size;
    // The last range reaches the end: the gap before it ends where it begins.
    return last->first;
}

namespace {

// The frame of the camera's chunk layout that holds byte `at`, counted
// from the picture's first: a chunk is a first frame of 256 data bytes,
// then frames of 292.
long long frame_holding(long long at) {
    long long chunk = at / chunk_size;
    long long within = at % chunk_size;
    long long frames_a_chunk = 1 + (chunk_size - first_frame_data + frame_data - 1) / frame_data;
    long long frame = within < first_frame_data ? 0 : 1 + (within - first_frame_data) / frame_data;
    return chunk * frames_a_chunk + frame;
}

}  // namespace

// Counted over the gaps between the whole ranges, not frame by frame: a
// size the camera reports can be two gigabytes, and this is asked at every
// attempt.  A frame is missing when a gap touches it.
int assembly_frames_to_go() {
    long long missing = 0;
    long long last_counted = -1;
    long long reached = 0;
    auto count_gap = [&](long long from, long long to) {
        if (from >= to) return;
        long long first = frame_holding(from);
        long long last = frame_holding(to - 1);
        if (first <= last_counted) first = last_counted + 1;
        if (last >= first) missing += last - first + 1;
        if (last > last_counted) last_counted = last;
    };
    for (const auto& [from, to] : current.whole) {
        if (from >= current.size) break;
        count_gap(reached, from);
        if (to > reached) reached = to;
    }
    count_gap(reached, current.size);
    return missing > INT_MAX ? INT_MAX : static_cast<int>(missing);
}

const unsigned char* assembly_first_chunk() { return current.first_chunk; }
