// SPDX-License-Identifier: MIT

#include "tests/fuzz/line_replay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "driver/cli/options.h"
#include "link/frame_format.h"
#include "link/frame_repair.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

namespace {

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

constexpr int listing_bytes = 30000;
constexpr int largest_chunk = 9308;
constexpr int chunk_header = 36;    // body bytes of a chunk's first frame that are not file data
constexpr int listing_header = 20;  // of a listing's first frame that are not listing data
constexpr int attempts_at_most = 16;
constexpr std::size_t trailing_kept = 64;  // good frames after a damaged one that the program holds
constexpr char root_path[] = "REMOVABLE_1:\\DC97";
constexpr std::size_t frame = frame_size;

// One frame as the reader takes it from the bytes of an answer: good, or a
// damaged one in step (after which the reader searches).
struct frame_read {
    const unsigned char* bytes;
    std::size_t at;  // where it begins in the stretch
    bool good;
    bool ack() const { return good && bytes[2] == type_ack; }
};

// Whether the first frame of a listing or chunk answer (header of `header`
// bytes) is the camera's acknowledgement in its place: of type 3 and too
// short to carry the header.  Of any other type, or long enough, it is data.
bool closes_as_first(const frame_read& f, int header) { return f.ack() && body_of(f.bytes) < header; }

// What the program read of one answer: the first stretch of bytes (up to
// the first time-out, the only bytes an answer's content comes from) cut
// into frames by the reader's rule, and how the exchange ended.
struct answer {
    std::vector<frame_read> frames;
    std::size_t stretch = 0;         // bytes of the first stretch
    bool stretch_timed_out = false;  // the first stretch ended by a time-out
    bool received = false;           // any byte read in the exchange
    bool timed_out = false;          // any time-out in the exchange
    bool ends_quiet = false;         // its last event is a time-out: the line was let go quiet
    bool received_before_time_out = false;
    bool after_first_stretch = false;  // bytes after the first time-out, before the acknowledgement
    // Every byte received in the exchange, in brief: their count and a
    // digest without the bytes a camera may change between two answers to
    // one request (its sequence byte, the message sequence, a handle, the
    // check sum), counted by their place in a frame.
    long long arrived = 0;
    std::uint64_t digest = 14695981039346656037ULL;
    void take_bytes(std::string_view bytes) {
        for (unsigned char b : bytes) {
            long long in_frame = arrived++ % static_cast<long long>(frame);
            bool varies =
                in_frame == 1 || (in_frame >= 17 && in_frame <= 28) || in_frame == 297 || in_frame == 298;
            if (varies) continue;
            digest = (digest ^ b) * 1099511628211ULL;
        }
    }
    bool after_ack = false;  // bytes or a time-out after the acknowledgement: the line let go quiet
    // The first frame that ends a listing or chunk answer whose first frame
    // carries a `header`-byte header: the first good acknowledgement but
    // for a first frame that carries it.
    int closing(int header) const {
        for (std::size_t k = 0; k < frames.size(); ++k)
            if (k == 0 ? closes_as_first(frames[k], header) : frames[k].ack()) return static_cast<int>(k);
        return -1;
    }
};

// The reader's rule: a frame in step is taken as it comes; after a damaged
// one the next frame is the first place where markers and CRC agree.
void cut_into_frames(const unsigned char* bytes, std::size_t size, answer& a) {
    bool in_step = true;
    for (std::size_t p = 0; p + frame <= size;) {
        if (frame_is_intact(bytes + p)) {
            a.frames.push_back({bytes + p, p, true});
            p += frame;
            in_step = true;
            continue;
        }
        if (in_step) a.frames.push_back({bytes + p, p, false});
        in_step = false;
        ++p;
    }
}

// How many frames `bytes` passed over as damaged were: 300 bytes a frame,
// give or take 30 for bytes lost or doubled; -1 when that is not plain.
int damaged_frames_in(long long bytes) {
    if (bytes <= 0) return 0;
    long long frames = (bytes + static_cast<long long>(frame) / 2) / static_cast<long long>(frame);
    long long off = bytes - frames * static_cast<long long>(frame);
    if (frames == 0 || frames > 2000 || off > 30 || off < -30) return -1;
    return static_cast<int>(frames);
}

struct exchange_record {
    const unsigned char* message = nullptr;  // null for the root listing read before the record
    answer reply;
    const unsigned char* ack = nullptr;
};

// The record cut into exchanges: a request, what was read of its answer,
// the acknowledgement.
std::vector<exchange_record> exchanges_of(const std::vector<memory_event>& record, bool root_listing) {
    std::vector<exchange_record> exchanges;
    std::size_t i = 0;
    auto take_answer = [&](exchange_record& x) {
        bool first = true;
        for (; i < record.size() && record[i].kind != memory_event::written; ++i) {
            const memory_event& e = record[i];
            if (e.kind == memory_event::timed_out) {
                x.reply.timed_out = true;
                if (x.reply.received) x.reply.received_before_time_out = true;
                if (first) x.reply.stretch_timed_out = true;
                first = false;
                continue;
            }
            x.reply.received = x.reply.received || !e.bytes.empty();
            x.reply.take_bytes(e.bytes);
            if (!first && !e.bytes.empty()) x.reply.after_first_stretch = true;
            if (first) {
                x.reply.stretch = e.bytes.size();
                cut_into_frames(bytes_of(e.bytes), e.bytes.size(), x.reply);
            }
        }
        x.reply.ends_quiet = i > 0 && record[i - 1].kind == memory_event::timed_out;
    };
    auto written_frame = [&]() -> const unsigned char* {
        const memory_event& e = record[i++];
        if (e.bytes.size() != frame)
            fail("a write of " + std::to_string(e.bytes.size()) + " bytes, not one frame");
        std::string wrong = check_program_frames(e.bytes);
        if (!wrong.empty()) fail(wrong);
        return bytes_of(e.bytes);
    };
    // The line may be let go quiet after the acknowledgement too.
    auto take_ack = [&](exchange_record& x) {
        if (i == record.size()) fail("the last answer was never acknowledged");
        x.ack = written_frame();
        if (x.ack[2] != type_ack) fail("a request before the answer to the one before it was acknowledged");
        for (; i < record.size() && record[i].kind != memory_event::written; ++i) {
            x.reply.after_ack = true;
            if (record[i].kind == memory_event::timed_out) {
                x.reply.timed_out = true;
                if (x.reply.received) x.reply.received_before_time_out = true;
            }
            x.reply.received = x.reply.received || !record[i].bytes.empty();
            x.reply.take_bytes(record[i].bytes);
            x.reply.ends_quiet = record[i].kind == memory_event::timed_out;
        }
    };
    if (root_listing) {
        exchange_record x;
        take_answer(x);
        take_ack(x);
        exchanges.push_back(x);
    }
    while (i < record.size()) {
        exchange_record x;
        x.message = written_frame();
        if (x.message[2] != type_message) fail("an acknowledgement with no answer before it");
        take_answer(x);
        take_ack(x);
        exchanges.push_back(x);
    }
    return exchanges;
}

enum class step {
    walking,          // between folders, or in a folder's file loop
    folder_opened,    // then prepare
    folder_prepared,  // then list
    folder_listed,    // then release, repeated until in step
    folder_failed,    // an attempt failed after a good open reply: release, repeated until in step
    folder_retry,     // an attempt failed: the same folder opened again
    file_opened,      // then prepare
    no_download,      // size 0 or less: then release, repeated until in step
    chunk_due,        // a chunk to ask for
    download_over,    // then release, repeated until in step
    file_failed,      // an attempt failed after a good open reply: release, repeated until in step
    file_retry,       // an attempt failed: the same file opened again
};

const char* step_name(step s) {
    switch (s) {
    case step::walking: return "walking";
    case step::folder_opened: return "folder opened";
    case step::folder_prepared: return "folder prepared";
    case step::folder_listed: return "folder listed";
    case step::folder_failed: return "folder attempt failed";
    case step::folder_retry: return "folder to try again";
    case step::file_opened: return "file opened";
    case step::no_download: return "file prepared, size 0 or less";
    case step::chunk_due: return "a chunk due";
    case step::download_over: return "download over";
    case step::file_failed: return "file attempt failed";
    case step::file_retry: return "file to try again";
    }
    return "?";
}

// The attempts at one unit: another follows a failed one while at most
// --retries in a row since the last that brought something new (it
// included) brought nothing new, and fewer than the limit reached the data.
// One that failed before the data brings nothing new.
// Three failures in a row at one step with the same bytes arriving end it
// too; a silent one is not counted.
struct attempt_count {
    int fruitless = 0;
    int reached_data = 0;
    struct alike_failures {
        long long arrived = 0;
        std::uint64_t digest = 0;
        int count = 0;
    };
    std::array<alike_failures, 4> alike{};
    bool repeated = false;
    void failed_at(int step, const answer& a) {
        if (a.arrived == 0) return;
        alike_failures& f = alike[static_cast<std::size_t>(step)];
        f.count = f.count > 0 && f.arrived == a.arrived && f.digest == a.digest ? f.count + 1 : 1;
        f.arrived = a.arrived;
        f.digest = a.digest;
        if (f.count >= 3) repeated = true;
    }
    bool another(bool brought_something) {
        ++reached_data;
        fruitless = brought_something ? 1 : fruitless + 1;
        return fruitless <= options.retries && reached_data < attempts_at_most && !repeated;
    }
    bool another_after_failing_before_data() {
        ++fruitless;
        return fruitless <= options.retries && !repeated;
    }
};

struct listing {
    std::array<unsigned char, listing_bytes> bytes{};
    int length = 0;
};

// A picture put together from the good frames of its attempts, first come
// first kept, as the protocol places them.
struct picture_model {
    long long size = -1;
    std::vector<unsigned char> data;
    std::vector<char> have;
    long long have_count = 0;
    std::vector<long long> chunk_parts;  // bytes the chunk being read added
    bool named = false;
    std::string base_name;
    bool committed = false;
    // Damaged frames that one flip puts right, by their place (the bit put
    // right and the data), waiting for another answer's copy that repairs to
    // the same data from another bit.
    std::map<long long, std::pair<int, std::vector<unsigned char>>> repaired;

    bool has(long long offset, long long count) const {
        for (long long at = offset; at < offset + count && at < size; ++at)
            if (at >= static_cast<long long>(have.size()) || !have[static_cast<std::size_t>(at)])
                return false;
        return true;
    }
    // A repaired copy of the data at `offset`: placed when the one kept
    // there is the same, else kept in its place.
    void repaired_copy(long long offset, int flipped, std::vector<unsigned char> copy) {
        if (has(offset, static_cast<long long>(copy.size()))) return;
        auto kept = repaired.find(offset);
        bool same_data = kept != repaired.end() && kept->second.second == copy;
        if (same_data && kept->second.first != flipped) {
            place(offset, copy.data(), static_cast<long long>(copy.size()));
            repaired.erase(kept);
            return;
        }
        if (!same_data) repaired[offset] = {flipped, std::move(copy)};
    }

    void place(long long offset, const unsigned char* from, long long count) {
        if (count <= 0 || offset < 0 || offset >= size) return;
        count = std::min(count, size - offset);
        if (static_cast<long long>(have.size()) < offset + count) {
            have.resize(static_cast<std::size_t>(offset + count), 0);
            data.resize(have.size(), 0);
        }
        for (long long k = 0; k < count; ++k) {
            auto at = static_cast<std::size_t>(offset + k);
            if (have[at]) continue;
            have[at] = 1;
            data[at] = from[k];
            ++have_count;
            chunk_parts.push_back(offset + k);
        }
    }
    void drop_chunk() {
        for (long long at : chunk_parts) have[static_cast<std::size_t>(at)] = 0;
        have_count -= static_cast<long long>(chunk_parts.size());
        chunk_parts.clear();
    }
    bool whole() const { return size > 0 && have_count == size; }
    // Where the last missing byte ends.
    long long needed_end() const {
        if (whole()) return 0;
        if (static_cast<long long>(have.size()) < size) return size;
        long long end = size;
        while (end > 0 && have[static_cast<std::size_t>(end - 1)]) --end;
        return end;
    }
};

enum class chunk_end { in_step, empty, out_of_step };

class replay {
public:
    explicit replay(const replay_start& start) {
        if (!start.root_listing) {
            at = step::chunk_due;
            file_size = start.file_size;
            picture = picture_model{};
            picture.size = file_size;
            needed = picture.needed_end();
            std::memcpy(handle, start.handle, sizeof handle);
            in_file = true;
        }
    }

    void root_transfer(const answer& a) {
        check_listing_read(a, listing_header);
        root.length = collect_listing(a, root, nullptr);
    }
    void exchange(const exchange_record& x);
    void end(bool download_alone);
    std::vector<expected_picture> pictures;

private:
    void check_listing_read(const answer& a, int header) const;
    int collect_listing(const answer& a, listing& into, bool* whole) const;
    bool reply_pair(const answer& a, const char* what, bool fields_used = true) const;
    static bool reply_good(const answer& a) {
        return a.stretch >= frame && a.frames[0].good && !a.frames[0].ack();
    }
    chunk_end chunk_answer(const answer& a, long long start, long long end);
    chunk_end damaged_chunk_answer(const answer& a, std::size_t k, long long reached, long long end,
                                   bool first_frame, bool frames_full);
    void repair_run(const unsigned char* run, long long bytes, int data_frames, long long offset,
                    bool chunk_first, int& repairs);
    void chunk(const unsigned char* message, const answer& a);
    void expect(step wanted, const char* request) const;
    void expect_handle(const unsigned char* message, const char* request) const;
    void take_handle(const answer& a) { std::memcpy(handle, a.frames[0].bytes + 25, 4); }
    void after_open(const answer& a, const char* what, step opened, step failed,
                    void (replay::*attempt_failed)());
    void begin_folder(const std::string& path);
    void folder_attempt_failed();
    void begin_file(const std::string& path);
    void file_attempt_failed();
    void end_file_unit();
    bool release_again(const answer& a, bool in_step);
    void attempt_failed_open(step failed);
    std::string next_folder(int* index) const;
    std::string next_file(int* index) const;

    listing root, folder;
    step at = step::walking;
    bool in_folder = false;
    int root_index = 1;  // the last entry visited
    int file_index = 1;
    std::string folder_path, file_path;
    attempt_count attempts;  // of the unit being fetched
    // The most of the folder's listing that an attempt brought in good
    // frames, and whether the last attempt brought more than any before.
    int folder_held = 0;
    bool folder_longer = false;
    // The attempt failed at the listing, past the open and prepare.
    bool folder_listing_failed = false;
    // The answer to the last chunk request.
    answer last_chunk;
    long long whole_before = 0;  // the picture's bytes at the start of the attempt
    bool size_in_step = false;   // this attempt's size exchange came in step
    attempt_count releases;      // of its closing release
    unsigned char handle[4] = {};
    unsigned char sequence = 0;
    int file_size = 0;
    bool in_file = false;        // a file unit not yet ended
    bool size_reported = false;  // by an attempt at the file being fetched
    // A chunk answer of good frames has carried exactly the length asked
    // for: only then are frames after a damaged one placed from the end.
    bool answers_carry_what_was_asked = false;
    bool first_chunk_of_attempt = true;
    long long next_start = 0;
    long long needed = 0;
    picture_model picture;
};

std::string hex(const unsigned char* bytes, int size) {
    std::string text;
    char two[4];
    for (int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        text += two;
    }
    return text;
}

// The path the walk builds for entry `index` of `l` under `parent`, from
// at most 12 characters of its name (up to its NUL or the end of the
// listing's data), when it visits the entry and the path passes `filter`;
// else empty.
std::string visited_path(const listing& l, int index, const char* parent, const char* filter) {
    int at = 21 * index + 11;
    if (index >= l.bytes[0] || at >= l.length) return "";
    const unsigned char* name = l.bytes.data() + at;
    if (name[0] == 0xE5) return "";
    int length = 0;
    while (length < 12 && at + length < l.length && name[length] != 0) ++length;
    char path[80];
    std::snprintf(path, sizeof path, "%s\\%.*s", parent, length, reinterpret_cast<const char*>(name));
    return std::strstr(path, filter) != nullptr ? std::string(path) : std::string();
}

// Whether the first `length` bytes of `l` hold all that a walk reads: the
// entry count, and of each entry visited its name's first byte and, unless
// that is the skip marker, the name up to its NUL or its 12 characters.
bool decides_walk(const listing& l, int length) {
    if (length < 1) return false;
    for (int i = 2; i < l.bytes[0]; ++i) {
        int at = 21 * i + 11;
        if (at >= length) return false;
        const unsigned char* name = l.bytes.data() + at;
        if (name[0] == 0xE5 || length - at >= 12) continue;
        if (std::find(name, name + (length - at), 0) == name + (length - at)) return false;
    }
    return true;
}

std::string path_in(const unsigned char* frame_bytes, int from) {
    const auto* begin = reinterpret_cast<const char*>(frame_bytes + from);
    return std::string(begin, std::find(begin, reinterpret_cast<const char*>(frame_bytes + crc_low), '\0'));
}

std::string replay::next_folder(int* index) const {
    for (int i = root_index + 1; i < root.bytes[0]; ++i) {
        std::string path = visited_path(root, i, root_path, "CTG_");
        if (!path.empty()) {
            *index = i;
            return path;
        }
    }
    return "";
}

std::string replay::next_file(int* index) const {
    if (!in_folder) return "";
    for (int j = file_index + 1; j < folder.bytes[0]; ++j) {
        std::string path = visited_path(folder, j, folder_path.c_str(), "AUT");
        if (!path.empty()) {
            *index = j;
            return path;
        }
    }
    return "";
}

void replay::expect(step wanted, const char* request) const {
    if (at != wanted) fail(std::string("a ") + request + " request at the step " + step_name(at));
}

void replay::expect_handle(const unsigned char* message, const char* request) const {
    if (std::memcmp(message + 21, handle, sizeof handle) != 0)
        fail(std::string("a ") + request + " request with handle " + hex(message + 21, 4) + ", not " +
             hex(handle, 4));
}

// A reply pair is in step when its first two frames are a good reply and a
// good acknowledgement: then exactly those two frames are read.  It is in
// step too when a good reply is followed by nothing but the bytes of about
// one damaged frame (read whole) before a quiet line: that was the pair's
// closing frame.  When the reply's fields are not used, it is in step as
// well when a damaged reply, read whole, is followed by a good
// acknowledgement about one frame on.  Otherwise the line is let go quiet
// before the next request.
bool replay::reply_pair(const answer& a, const char* what, bool fields_used) const {
    bool good_reply = !a.frames.empty() && a.frames[0].at == 0 && a.frames[0].good && !a.frames[0].ack();
    bool in_step = good_reply && a.frames.size() >= 2 && a.frames[1].at == frame && a.frames[1].ack();
    bool damaged_reply_acknowledged = !fields_used && !a.frames.empty() && a.frames[0].at == 0 &&
                                      !a.frames[0].good && a.frames.size() >= 2 && a.frames[1].good &&
                                      a.frames[1].ack() && damaged_frames_in(a.frames[1].at) == 1;
    if (damaged_reply_acknowledged) {
        if (a.stretch != a.frames[1].at + frame || a.timed_out || a.after_ack)
            fail(std::string("the answer to ") + what + " came damaged and acknowledged, but was read as " +
                 std::to_string(a.stretch) + " bytes" + (a.timed_out ? " and a time-out" : "") +
                 ", not up to its acknowledgement");
        return true;
    }
    if (in_step && (a.stretch != 2 * frame || a.timed_out || a.after_ack))
        fail(std::string("the answer to ") + what + " came in step but was read as " +
             std::to_string(a.stretch) + " bytes" + (a.timed_out ? " and a time-out" : "") +
             ", not a reply pair");
    bool closing_damaged = good_reply && a.frames.size() == 2 && !a.frames[1].good &&
                           a.frames[1].at == frame && a.stretch_timed_out &&
                           damaged_frames_in(a.stretch - frame) == 1;
    if (closing_damaged) {
        if (a.after_ack)
            fail(std::string("the answer to ") + what + " had ended, and the line was let go quiet");
        return true;
    }
    // A good reply and nothing after it: its acknowledgement was lost, and
    // the exchange goes on.
    if (good_reply && a.stretch == frame && a.stretch_timed_out && !a.after_first_stretch) return true;
    if (!in_step && !a.ends_quiet)
        fail(std::string("the answer to ") + what + " came out of step and the line was not let go quiet");
    return in_step;
}

// A listing or chunk answer is read up to its closing frame and no
// further, or up to a time-out; after a time-out that followed bytes the
// line is let go quiet.
void replay::check_listing_read(const answer& a, int header) const {
    int closing = a.closing(header);
    if (closing >= 0) {
        std::size_t end = a.frames[static_cast<std::size_t>(closing)].at + frame;
        if (a.stretch != end || a.timed_out || a.after_ack)
            fail("a listing or chunk answer read on past its closing frame");
        return;
    }
    if (!a.stretch_timed_out) fail("a listing or chunk answer left before its closing frame or a time-out");
    if (a.received_before_time_out && !a.ends_quiet)
        fail("a time-out after bytes of an answer, and the line not let go quiet");
}

// The listing as the program collects it: a good first frame of any type
// (but the camera's acknowledgement in its place), then every good frame up
// to the closing one; `whole` when no frame was
// damaged and the closing frame came.
int replay::collect_listing(const answer& a, listing& into, bool* whole) const {
    auto store = [&](const unsigned char* f, int collected, int from, int size) {
        if (size <= 0 || collected >= listing_bytes) return 0;
        size = std::min(size, listing_bytes - collected);
        std::memcpy(into.bytes.data() + collected, f + from, static_cast<std::size_t>(size));
        return size;
    };
    if (whole) *whole = false;
    if (a.frames.empty() || !a.frames[0].good || closes_as_first(a.frames[0], listing_header)) return 0;
    int collected = store(a.frames[0].bytes, 0, 25, body_of(a.frames[0].bytes) - 20);
    for (std::size_t k = 1; k < a.frames.size(); ++k) {
        const frame_read& f = a.frames[k];
        if (!f.good) return collected;
        if (f.ack()) {
            if (whole) *whole = true;
            return collected;
        }
        collected += store(f.bytes, collected, 5, body_of(f.bytes));
    }
    return collected;
}

// A chunk answer as the program places it: the frames in order by their
// body lengths up to a damaged one, and after it as damaged_chunk_answer
// tells; an answer of good frames that did not bring the data asked for is
// not used.
chunk_end replay::chunk_answer(const answer& a, long long start, long long end) {
    picture.chunk_parts.clear();
    auto take = [&](long long offset, const unsigned char* data, long long size) {
        if (size <= 0 || offset >= end) return;
        picture.place(offset, data, std::min(size, end - offset));
    };
    if (a.frames.empty()) return chunk_end::out_of_step;
    bool named_here = false;
    std::size_t k = 0;
    long long reached = start;
    long long carried = 0;
    bool damaged = !a.frames[0].good;
    bool frames_full = true;  // every good frame before the damage full
    if (!damaged) {
        const unsigned char* f = a.frames[0].bytes;
        if (closes_as_first(a.frames[0], chunk_header)) return chunk_end::empty;
        if (start == 0 && !picture.named) {
            picture.named = true;
            picture.base_name = picture_base_name(f);
            named_here = true;
        }
        int size = body_of(f) - chunk_header;
        frames_full = body_of(f) == 292;
        take(start, f + 5 + chunk_header, size);
        if (size > 0) reached += size;
        carried = reached - start;
        for (k = 1;; ++k) {
            if (k == a.frames.size()) return chunk_end::out_of_step;
            if (a.frames[k].ack()) break;
            if (!a.frames[k].good) {
                damaged = true;
                break;
            }
            int body = body_of(a.frames[k].bytes);
            frames_full = frames_full && body == 292;
            take(reached, a.frames[k].bytes + 5, body);
            reached += body;
            carried += body;
        }
    }
    if (damaged) return damaged_chunk_answer(a, k, reached, end, !a.frames[0].good, frames_full);
    if (carried == end - start && carried > 0) answers_carry_what_was_asked = true;
    if (carried != end - start) {
        picture.drop_chunk();
        if (named_here) picture.named = false;
    }
    return carried > 0 ? chunk_end::in_step : chunk_end::empty;
}

// After the damaged frame `k` at `reached` of a chunk that ends at `end`:
// the good frames that follow, each with the count of damaged frames before
// it (from the bytes between), up to the closing acknowledgement or a quiet
// line (a damaged frame last, before it, was the closing frame).  All of
// them are placed when full damaged frames (256 data bytes for a chunk's
// first, 292 for the others) and the good ones fill the chunk exactly, and
// either the answers carry what was asked or every good frame of this
// answer but the chunk's last was full; else, when the answers carry what
// was asked, those after the last damage back from the chunk's end, when no
// data frame was damaged after them.
chunk_end replay::damaged_chunk_answer(const answer& a, std::size_t k, long long reached, long long end,
                                       bool first_frame, bool frames_full) {
    struct piece {
        int gap;
        const unsigned char* bytes;
        std::size_t gap_at;  // where the damaged frames before it begin in the stretch
    };
    std::vector<piece> pieces;
    const unsigned char* stretch = a.frames[k].bytes - a.frames[k].at;
    const bool chunk_first = first_frame;
    std::size_t prev_end = a.frames[k].at;
    for (++k; k < a.frames.size() && !a.frames[k].ack(); ++k) {
        if (!a.frames[k].good) continue;
        pieces.push_back({damaged_frames_in(static_cast<long long>(a.frames[k].at - prev_end)),
                          a.frames[k].bytes, prev_end});
        prev_end = a.frames[k].at + frame;
    }
    const std::size_t final_gap_at = prev_end;
    const std::size_t final_gap_end = k == a.frames.size() ? a.stretch : a.frames[k].at;
    int final_gap = 0;
    if (k == a.frames.size()) {
        // Quiet after a good frame with nothing behind it: the end never came.
        if (a.stretch == prev_end) return chunk_end::out_of_step;
        int frames = damaged_frames_in(static_cast<long long>(a.stretch - prev_end));
        final_gap = frames > 0 ? frames - 1 : -1;
    } else {
        final_gap = damaged_frames_in(static_cast<long long>(a.frames[k].at - prev_end));
    }
    if (pieces.size() > trailing_kept) return chunk_end::in_step;
    // Placed by their count also without a whole answer seen, when every
    // good frame but the chunk's last was full.
    std::size_t must_be_full = final_gap == 0 && !pieces.empty() ? pieces.size() - 1 : pieces.size();
    for (std::size_t i = 0; i < must_be_full; ++i)
        frames_full = frames_full && body_of(pieces[i].bytes) == 292;
    bool trusted = answers_carry_what_was_asked || frames_full;
    auto full = [&first_frame](int frames) {
        long long data = frames * 292LL;
        if (frames > 0 && first_frame) data -= chunk_header;
        if (frames > 0) first_frame = false;
        return data;
    };
    std::vector<long long> placed_at;
    std::vector<long long> gap_offset;
    long long p = reached;
    bool plain = final_gap >= 0;
    for (std::size_t i = 0; i < pieces.size() && plain; ++i) {
        plain = pieces[i].gap > 0 || (i > 0 && pieces[i].gap == 0);
        gap_offset.push_back(p);
        p += full(pieces[i].gap);
        placed_at.push_back(p);
        p += body_of(pieces[i].bytes);
    }
    long long final_gap_offset = p;
    // The picture's last frame may be short: damaged, it holds at least a
    // byte, and the frames before it in the run are full.
    bool last_is_first = first_frame && final_gap == 1;
    long long tail = full(final_gap);
    bool fills = p + tail == end;
    if (final_gap > 0 && end == picture.size)
        fills = end - p <= tail && end - p > tail - (last_is_first ? 292 - chunk_header : 292);
    if (trusted && plain && fills) {
        for (std::size_t i = 0; i < pieces.size(); ++i)
            picture.place(placed_at[i], pieces[i].bytes + 5, body_of(pieces[i].bytes));
        // Then the damaged frames of each run that one flip puts right.
        int repairs = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::size_t run_end = pieces[i].bytes - stretch;
            repair_run(stretch + pieces[i].gap_at, static_cast<long long>(run_end - pieces[i].gap_at),
                       pieces[i].gap, gap_offset[i], chunk_first && i == 0, repairs);
        }
        repair_run(stretch + final_gap_at, static_cast<long long>(final_gap_end - final_gap_at), final_gap,
                   final_gap_offset, chunk_first && pieces.empty(), repairs);
        return chunk_end::in_step;
    }
    if (final_gap != 0 || !answers_carry_what_was_asked) return chunk_end::in_step;
    std::size_t first = pieces.size();
    while (first > 0 && pieces[first - 1].gap == 0) --first;
    if (first == 0) return chunk_end::in_step;
    --first;
    long long total = 0;
    for (std::size_t i = first; i < pieces.size(); ++i) total += body_of(pieces[i].bytes);
    long long from = end - total;
    if (from <= reached) return chunk_end::in_step;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        picture.place(from, pieces[i].bytes + 5, body_of(pieces[i].bytes));
        from += body_of(pieces[i].bytes);
    }
    return chunk_end::in_step;
}

// The run of damaged frames at `run`, `bytes` long, of which the first
// `data_frames` are data at `offset` on (the first of them the chunk's first
// frame when `chunk_first`): each full data frame that one flip puts right
// is a repaired copy of its place, but the picture's first frame.  Only a
// run of whole frames (300 bytes each) and of at most 40 frames, and at most
// 40 repairs an answer, as the program keeps them.
void replay::repair_run(const unsigned char* run, long long bytes, int data_frames, long long offset,
                        bool chunk_first, int& repairs) {
    constexpr long long run_bound = 40LL * frame_size;
    constexpr int repairs_bound = 40;
    if (bytes <= 0 || bytes % frame_size != 0 || bytes > run_bound || data_frames > bytes / frame_size)
        return;
    for (int j = 0; j < data_frames && repairs < repairs_bound; ++j) {
        bool first = chunk_first && j == 0;
        long long place = !chunk_first ? offset + j * 292LL
                          : j == 0     ? offset
                                       : offset + 256 + (j - 1) * 292LL;
        if (first && place == 0) continue;
        unsigned char f[frame_size];
        int flipped = repair_single_flip(run + static_cast<std::size_t>(j) * frame, f);
        if (flipped < 0) continue;
        if (f[2] == type_ack || body_of(f) != 292) continue;
        ++repairs;
        const unsigned char* data = f + (first ? 5 + chunk_header : 5);
        picture.repaired_copy(place, flipped, std::vector<unsigned char>(data, data + (first ? 256 : 292)));
    }
}

void replay::chunk(const unsigned char* message, const answer& a) {
    expect(step::chunk_due, "chunk");
    expect_handle(message, "chunk");
    long long start = next_start;
    long long wanted = std::min<long long>(largest_chunk, file_size - start);
    long long length = le32(message + 25);
    if (length != wanted || wanted <= 0)
        fail("a chunk of " + std::to_string(length) + " bytes asked for, expected " + std::to_string(wanted) +
             " (size " + std::to_string(file_size) + ", from " + std::to_string(start) + ")");
    if (start >= needed)
        fail("a chunk asked for from " + std::to_string(start) + ", past the last missing byte at " +
             std::to_string(needed));
    check_listing_read(a, chunk_header);
    chunk_end got = chunk_answer(a, start, start + length);
    last_chunk = a;
    next_start = start + largest_chunk;
    first_chunk_of_attempt = false;
    if (got == chunk_end::in_step && next_start < needed) return;
    at = step::download_over;
    if (picture.whole() && !picture.committed) {
        picture.committed = true;
        expected_picture p;
        p.base_name = picture.base_name;
        p.content.assign(picture.data.begin(), picture.data.begin() + picture.size);
        pictures.push_back(p);
    }
}

// A file unit ends: a picture not whole that got a name is kept as damaged.
void replay::end_file_unit() {
    if (!in_file) return;
    in_file = false;
    if (picture.size > 0 && !picture.whole() && picture.named) {
        expected_picture p;
        p.base_name = picture.base_name;
        p.damaged = true;
        pictures.push_back(p);
    }
}

// An attempt failed with its object open: its release is due, as at a
// normal end.
void replay::attempt_failed_open(step failed) {
    at = failed;
    releases = attempt_count{};
}

// A closing release out of step is repeated on its own: true while another
// is due.
bool replay::release_again(const answer& a, bool in_step) {
    if (in_step) return false;
    releases.failed_at(0, a);
    return releases.another(false);
}

void replay::begin_folder(const std::string& path) {
    int next_file_index = 0;
    std::string skipped = next_file(&next_file_index);
    if (!skipped.empty()) fail("the folder request came before the file " + skipped);
    int index = 0;
    std::string wanted = next_folder(&index);
    if (path != wanted) fail("a folder request for " + path + ", expected " + wanted);
    root_index = index;
    folder_path = path;
    attempts = attempt_count{};
    folder_held = 0;
}

// After a folder's or a file's open: its next step in step; after a good
// reply out of step, its release; without a handle, its next attempt.
void replay::after_open(const answer& a, const char* what, step opened, step failed,
                        void (replay::*attempt_failed)()) {
    bool in_step = reply_pair(a, what);
    if (reply_good(a)) take_handle(a);
    if (!in_step) attempts.failed_at(1, a);
    if (in_step) {
        at = opened;
    } else if (reply_good(a)) {
        attempt_failed_open(failed);
    } else {
        (this->*attempt_failed)();
    }
}

// A failed attempt brings something new when its good listing frames reached
// further than those of every attempt before.
void replay::folder_attempt_failed() {
    bool another = folder_listing_failed ? attempts.another(folder_longer)
                                         : attempts.another_after_failing_before_data();
    at = another ? step::folder_retry : step::walking;
}

void replay::begin_file(const std::string& path) {
    int index = 0;
    std::string wanted = next_file(&index);
    if (path != wanted) fail("a file request for " + path + ", expected " + wanted);
    file_index = index;
    file_path = path;
    attempts = attempt_count{};
    picture = picture_model{};
    size_reported = false;
    in_file = true;
}

// Bytes no attempt before brought whole are something new; where in the
// data the attempt failed is not.
void replay::file_attempt_failed() {
    bool another = size_in_step ? attempts.another(picture.have_count > whole_before)
                                : attempts.another_after_failing_before_data();
    if (another) {
        at = step::file_retry;
        return;
    }
    end_file_unit();
    at = step::walking;
}

void replay::exchange(const exchange_record& x) {
    const unsigned char* message = x.message;
    const answer& a = x.reply;
    int command = message[9] | (message[10] << 8);
    bool shares_sequence = command == 0x12 && !first_chunk_of_attempt;
    unsigned char wanted_sequence = shares_sequence ? sequence : static_cast<unsigned char>(sequence + 1);
    if (message[17] != wanted_sequence)
        fail("a request (command " + std::to_string(command) + ") with message sequence " +
             std::to_string(message[17]) + ", expected " + std::to_string(wanted_sequence));
    sequence = wanted_sequence;
    // MIRVALE_FUZZ_REPLAY set: the exchanges on standard error, to study a finding.
    static const bool show = std::getenv("MIRVALE_FUZZ_REPLAY") != nullptr;
    if (show)
        std::fprintf(stderr, "replay: command 0x%02X at %s, %zu frames read, %zu bytes%s%s\n", command,
                     step_name(at), a.frames.size(), a.stretch, a.timed_out ? ", a time-out" : "",
                     a.after_ack ? ", quiet after" : "");
    switch (command) {
    case 0x02: {  // open a folder
        std::string path = path_in(message, 21);
        if (at == step::folder_retry) {
            if (path != folder_path)
                fail("a folder request for " + path + ", expected " + folder_path + " again");
        } else {
            expect(step::walking, "folder open");
            begin_folder(path);
        }
        in_folder = false;
        folder_longer = false;
        folder_listing_failed = false;
        after_open(a, "a folder open", step::folder_opened, step::folder_failed,
                   &replay::folder_attempt_failed);
        break;
    }
    case 0x04:
        expect(step::folder_opened, "folder prepare");
        expect_handle(message, "folder prepare");
        if (reply_pair(a, "a folder prepare", false)) {
            at = step::folder_prepared;
        } else {
            attempts.failed_at(2, a);
            attempt_failed_open(step::folder_failed);
        }
        break;
    case 0x2A: {
        expect(step::folder_prepared, "listing");
        expect_handle(message, "listing");
        check_listing_read(a, listing_header);
        bool whole = false;
        folder.length = collect_listing(a, folder, &whole);
        if (whole) {
            at = step::folder_listed;
            releases = attempt_count{};
        } else {
            folder_longer = folder.length > folder_held;
            folder_listing_failed = true;
            attempts.failed_at(3, a);
            if (folder_longer) folder_held = folder.length;
            attempt_failed_open(step::folder_failed);
        }
        break;
    }
    case 0x03: {
        if (at != step::folder_failed) expect(step::folder_listed, "folder release");
        expect_handle(message, "folder release");
        bool in_step = reply_pair(a, "a folder release", false);
        if (release_again(a, in_step)) break;
        // A listing not whole serves once the good frames of its attempts
        // hold all that the walk reads.
        if (at == step::folder_failed && !(folder_longer && decides_walk(folder, folder_held))) {
            folder_attempt_failed();
            break;
        }
        if (at == step::folder_failed) folder.length = folder_held;
        in_folder = true;
        file_index = 1;
        at = step::walking;
        break;
    }
    case 0x01: {  // open a file
        std::string path = path_in(message, 25);
        if (at == step::file_retry) {
            if (path != file_path) fail("a file request for " + path + ", expected " + file_path + " again");
        } else {
            expect(step::walking, "file open");
            begin_file(path);
        }
        whole_before = picture.have_count;
        size_in_step = false;
        after_open(a, "a file open", step::file_opened, step::file_failed, &replay::file_attempt_failed);
        break;
    }
    case 0x17: {
        expect(step::file_opened, "file prepare");
        expect_handle(message, "file prepare");
        // A size an earlier attempt brought is the one this one must give.
        if (!reply_pair(a, "a file prepare", !size_reported)) {
            attempts.failed_at(2, a);
            attempt_failed_open(step::file_failed);
            break;
        }
        size_in_step = true;
        file_size = a.frames[0].good ? static_cast<int>(le32(a.frames[0].bytes + 25))
                                     : static_cast<int>(picture.size);
        releases = attempt_count{};
        // The size of every attempt the first one's, 0 or less included.
        if (!size_reported) picture.size = file_size;
        size_reported = true;
        if (picture.size != file_size) {
            attempt_failed_open(step::file_failed);
            break;
        }
        if (file_size <= 0) {
            at = step::no_download;
            break;
        }
        needed = picture.needed_end();
        next_start = 0;
        first_chunk_of_attempt = true;
        at = step::chunk_due;
        break;
    }
    case 0x12: chunk(message, a); break;
    case 0x11: {
        if (at != step::file_failed && at != step::no_download) expect(step::download_over, "file release");
        expect_handle(message, "file release");
        bool in_step = reply_pair(a, "a file release", false);
        if (release_again(a, in_step)) break;
        if (at == step::file_failed) {
            file_attempt_failed();
            break;
        }
        if (at == step::no_download) {
            // Nothing to fetch: the unit is over, whatever came before.
            picture = picture_model{};
            end_file_unit();
            at = step::walking;
        } else if (picture.whole()) {
            end_file_unit();
            at = step::walking;
        } else {
            attempts.failed_at(3, last_chunk);
            file_attempt_failed();
        }
        break;
    }
    default: fail("a request with command " + std::to_string(command));
    }
    if (x.ack[1] != sequence)
        fail("an acknowledgement with sequence " + std::to_string(x.ack[1]) + ", expected " +
             std::to_string(sequence));
}

void replay::end(bool download_alone) {
    if (download_alone) {
        if (at != step::download_over) fail(std::string("the download ended at the step ") + step_name(at));
        end_file_unit();
        return;
    }
    if (at != step::walking) fail(std::string("the run ended at the step ") + step_name(at));
    int index = 0;
    std::string left = next_file(&index);
    if (left.empty()) left = next_folder(&index);
    if (!left.empty()) fail("the run ended before " + left);
}

}  // namespace

std::vector<expected_picture> replay_line(const std::vector<memory_event>& record,
                                          const replay_start& start) {
    std::vector<exchange_record> exchanges = exchanges_of(record, start.root_listing);
    replay r(start);
    std::size_t k = 0;
    if (start.root_listing) {
        r.root_transfer(exchanges[k].reply);
        if (exchanges[k].ack[1] != 0) fail("the root listing acknowledged with a sequence other than 0");
        ++k;
    }
    for (; k < exchanges.size(); ++k) r.exchange(exchanges[k]);
    r.end(!start.root_listing);
    return r.pictures;
}

}  // namespace fuzz
