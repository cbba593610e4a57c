// SPDX-License-Identifier: MIT

#include "tests/fuzz/line_replay.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "link/frame_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

namespace {

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

constexpr int listing_bytes = 30000;
constexpr int largest_chunk = 9308;
constexpr char root_path[] = "REMOVABLE_1:\\DC97";

// One frame the program wrote, or one frame read: 300 bytes, or the bytes
// that came before a time-out.  It points into the record.
struct unit {
    bool written;
    const unsigned char* bytes;
    std::size_t size;
    bool complete;
};

std::vector<unit> units_of(const std::vector<memory_event>& record) {
    std::vector<unit> units;
    const auto frame = static_cast<std::size_t>(frame_size);
    std::size_t bytes_in_all = 0;
    for (const memory_event& e : record) bytes_in_all += e.bytes.size();
    units.reserve(record.size() + bytes_in_all / frame);
    const std::string_view* partial = nullptr;  // a read event whose last bytes began a frame
    std::size_t partial_at = 0;
    for (const memory_event& e : record) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(e.bytes.data());
        if (e.kind == memory_event::timed_out) {
            std::size_t size = partial ? partial->size() - partial_at : 0;
            const unsigned char* from = partial ? bytes_of(*partial) + partial_at : nullptr;
            units.push_back({false, from, size, false});
            partial = nullptr;
            continue;
        }
        if (partial) fail("a frame read ended neither complete nor by a time-out");
        if (e.kind == memory_event::written) {
            if (e.bytes.size() != frame)
                fail("a write of " + std::to_string(e.bytes.size()) + " bytes, not one frame");
            std::string wrong = check_program_frames(e.bytes);
            if (!wrong.empty()) fail(wrong);
            units.push_back({true, bytes, frame, true});
            continue;
        }
        std::size_t at = 0;
        for (; at + frame <= e.bytes.size(); at += frame) units.push_back({false, bytes + at, frame, true});
        if (at < e.bytes.size()) {
            partial = &e.bytes;
            partial_at = at;
        }
    }
    if (partial) fail("a frame read ended neither complete nor by a time-out");
    return units;
}

enum class step {
    walking,          // between folders, or in a folder's file loop
    folder_opened,    // then prepare
    folder_prepared,  // then list
    folder_listed,    // then release
    file_opened,      // then prepare
    no_download,      // prepared with a size of 0 or less: then release
    chunk_due,        // prepared with a size above 0, or a chunk that asks for more
    download_over,    // then release
};

const char* step_name(step s) {
    switch (s) {
    case step::walking: return "walking";
    case step::folder_opened: return "folder opened";
    case step::folder_prepared: return "folder prepared";
    case step::folder_listed: return "folder listed";
    case step::file_opened: return "file opened";
    case step::no_download: return "file prepared, size 0 or less";
    case step::chunk_due: return "a chunk due";
    case step::download_over: return "download over";
    }
    return "?";
}

struct listing {
    std::array<unsigned char, listing_bytes> bytes{};
    int length = 0;
};

class replay {
public:
    explicit replay(const replay_start& start) {
        if (!start.root_listing) {
            at = step::chunk_due;
            file_size = start.file_size;
            std::memcpy(handle, start.handle, sizeof handle);
        }
    }

    void root_transfer(const std::vector<unit>& reads) { root.length = collect_listing(reads, root); }

    void exchange(const unit& message, const std::vector<unit>& reads, const unit& ack);
    void end(bool download_alone);
    std::vector<expected_picture> pictures;

private:
    void take_read(const unit& r) {
        if (r.size > 0) std::memcpy(raw, r.bytes, r.size);
    }
    int collect_listing(const std::vector<unit>& reads, listing& into);
    void chunk(const unsigned char* message, const std::vector<unit>& reads);
    void reply_pair(const std::vector<unit>& reads, const char* what);
    void reply_field(const std::vector<unit>& reads, const char* what, unsigned char* field);
    void expect(step wanted, const char* request) const;
    void expect_handle(const unsigned char* message, const char* request) const;
    std::string next_folder(int* index) const;
    std::string next_file(int* index) const;

    unsigned char raw[frame_size] = {};  // the program's frame buffer, as it is now
    listing root, folder;
    step at = step::walking;
    bool in_folder = false;
    int root_index = 1;  // the last entry visited
    int file_index = 1;
    std::string folder_path;
    unsigned char handle[4] = {};
    unsigned char sequence = 0;
    int file_size = 0;
    long long asked = 0;
    bool first_chunk = true;
    bool chunks_whole = true;  // every chunk reply so far came to its closing frame
    expected_picture picture;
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

std::string path_in(const unsigned char* frame, int from) {
    const auto* begin = reinterpret_cast<const char*>(frame + from);
    return std::string(begin, std::find(begin, reinterpret_cast<const char*>(frame + crc_low), '\0'));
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

void replay::reply_pair(const std::vector<unit>& reads, const char* what) {
    if (reads.size() != 2)
        fail(std::string("the answer to ") + what + " read as " + std::to_string(reads.size()) +
             " frames, not a reply pair");
}

// The field of a reply frame the program takes (frame bytes 25 to 28), as
// its buffer holds them right after the reply frame's read.
void replay::reply_field(const std::vector<unit>& reads, const char* what, unsigned char* field) {
    reply_pair(reads, what);
    take_read(reads[0]);
    std::memcpy(field, raw + 25, 4);
    take_read(reads[1]);
}

int replay::collect_listing(const std::vector<unit>& reads, listing& into) {
    if (reads.empty()) fail("a listing transfer read no frame");
    auto store = [&](int collected, int from, int size) {
        if (size <= 0 || collected >= listing_bytes) return 0;
        size = std::min(size, listing_bytes - collected);
        std::memcpy(into.bytes.data() + collected, raw + from, static_cast<std::size_t>(size));
        return size;
    };
    int collected = 0;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        take_read(reads[k]);
        bool last = k + 1 == reads.size();
        bool ends = !reads[k].complete || (k > 0 && raw[2] == 3);
        if (ends != last) fail("a listing transfer read on past its end, or stopped before it");
        if (ends) break;
        collected += k == 0 ? store(0, 25, body_of(raw) - 20) : store(collected, 5, body_of(raw));
    }
    return collected;
}

void replay::chunk(const unsigned char* message, const std::vector<unit>& reads) {
    expect(step::chunk_due, "chunk");
    expect_handle(message, "chunk");
    long long wanted = std::min<long long>(largest_chunk, file_size - asked);
    long long length = le32(message + 25);
    if (length != wanted || wanted <= 0)
        fail("a chunk of " + std::to_string(length) + " bytes asked for, expected " + std::to_string(wanted) +
             " (size " + std::to_string(file_size) + ", asked so far " + std::to_string(asked) + ")");
    asked += length;
    if (reads.empty()) fail("a chunk reply read no frame");
    std::size_t data_before = picture.content.size();
    for (std::size_t k = 0; k < reads.size(); ++k) {
        take_read(reads[k]);
        bool last = k + 1 == reads.size();
        bool ends = !reads[k].complete || (k > 0 && raw[2] == 3);
        if (ends != last) fail("a chunk reply read on past its end, or stopped before it");
        if (!reads[k].complete) chunks_whole = false;
        if (ends) break;
        if (k == 0 && first_chunk) picture.base_name = picture_base_name(raw);
        int from = k == 0 ? 41 : 5;
        int size = k == 0 ? body_of(raw) - 36 : body_of(raw);
        if (size > 0) picture.content.append(reinterpret_cast<const char*>(raw + from), size);
    }
    first_chunk = false;
    bool more = chunks_whole && asked < file_size && picture.content.size() > data_before;
    at = more ? step::chunk_due : step::download_over;
}

void replay::exchange(const unit& message_unit, const std::vector<unit>& reads, const unit& ack_unit) {
    const unsigned char* message = message_unit.bytes;
    const unsigned char* ack = ack_unit.bytes;
    std::memcpy(raw, message, frame_size);
    int command = message[9] | (message[10] << 8);
    bool shares_sequence = command == 0x12 && !first_chunk;
    unsigned char wanted_sequence = shares_sequence ? sequence : static_cast<unsigned char>(sequence + 1);
    if (message[17] != wanted_sequence)
        fail("a request (command " + std::to_string(command) + ") with message sequence " +
             std::to_string(message[17]) + ", expected " + std::to_string(wanted_sequence));
    sequence = wanted_sequence;
    switch (command) {
    case 0x02: {  // open a folder
        expect(step::walking, "folder open");
        int next_file_index = 0;
        std::string skipped = next_file(&next_file_index);
        if (!skipped.empty()) fail("the folder request came before the file " + skipped);
        int index = 0;
        std::string wanted = next_folder(&index);
        std::string path = path_in(message, 21);
        if (path != wanted) fail("a folder request for " + path + ", expected " + wanted);
        root_index = index;
        folder_path = path;
        in_folder = false;
        reply_field(reads, "a folder open", handle);
        at = step::folder_opened;
        break;
    }
    case 0x04:
        expect(step::folder_opened, "folder prepare");
        expect_handle(message, "folder prepare");
        reply_pair(reads, "a folder prepare");
        at = step::folder_prepared;
        break;
    case 0x2A:
        expect(step::folder_prepared, "listing");
        expect_handle(message, "listing");
        folder.length = collect_listing(reads, folder);
        at = step::folder_listed;
        break;
    case 0x03:
        expect(step::folder_listed, "folder release");
        expect_handle(message, "folder release");
        reply_pair(reads, "a folder release");
        in_folder = true;
        file_index = 1;
        at = step::walking;
        break;
    case 0x01: {  // open a file
        expect(step::walking, "file open");
        int index = 0;
        std::string wanted = next_file(&index);
        std::string path = path_in(message, 25);
        if (path != wanted) fail("a file request for " + path + ", expected " + wanted);
        file_index = index;
        reply_field(reads, "a file open", handle);
        at = step::file_opened;
        break;
    }
    case 0x17: {
        expect(step::file_opened, "file prepare");
        expect_handle(message, "file prepare");
        unsigned char size[4];
        reply_field(reads, "a file prepare", size);
        file_size = static_cast<int>(le32(size));
        asked = 0;
        first_chunk = true;
        chunks_whole = true;
        picture = expected_picture{};
        at = file_size > 0 ? step::chunk_due : step::no_download;
        break;
    }
    case 0x12: chunk(message, reads); break;
    case 0x11:
        if (at != step::no_download) expect(step::download_over, "file release");
        expect_handle(message, "file release");
        reply_pair(reads, "a file release");
        if (at == step::download_over && chunks_whole) pictures.push_back(picture);
        at = step::walking;
        break;
    default: fail("a request with command " + std::to_string(command));
    }
    for (const unit& r : reads) take_read(r);
    if (ack[1] != sequence)
        fail("an acknowledgement with sequence " + std::to_string(ack[1]) + ", expected " +
             std::to_string(sequence));
    std::memcpy(raw, ack, frame_size);
}

void replay::end(bool download_alone) {
    if (download_alone) {
        if (at != step::download_over) fail(std::string("the download ended at the step ") + step_name(at));
        if (chunks_whole) pictures.push_back(picture);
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
    std::vector<unit> units = units_of(record);
    replay r(start);
    std::size_t i = 0;
    std::vector<unit> reads;  // one exchange's, reused
    auto reads_until_write = [&]() -> const std::vector<unit>& {
        reads.clear();
        for (; i < units.size() && !units[i].written; ++i) reads.push_back(units[i]);
        return reads;
    };
    // The acknowledgement that must follow each answer; its sequence byte is
    // checked with the request's.
    auto acknowledgement = [&]() -> const unit& {
        if (i == units.size()) fail("the last answer was never acknowledged");
        const unit& ack = units[i++];
        if (ack.bytes[2] != type_ack)
            fail("a request before the answer to the one before it was acknowledged");
        return ack;
    };
    if (start.root_listing) {
        r.root_transfer(reads_until_write());
        if (acknowledgement().bytes[1] != 0)
            fail("the root listing acknowledged with a sequence other than 0");
    }
    while (i < units.size()) {
        const unit& message = units[i++];
        if (message.bytes[2] != type_message) fail("an acknowledgement with no answer before it");
        const std::vector<unit>& answer = reads_until_write();
        r.exchange(message, answer, acknowledgement());
    }
    r.end(!start.root_listing);
    return r.pictures;
}

}  // namespace fuzz
