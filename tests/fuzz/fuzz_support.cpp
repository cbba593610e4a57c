// SPDX-License-Identifier: MIT

#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/session/camera_paths.h"
#include "driver/session/download.h"
#include "driver/session/reply_pair.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/frame_format.h"
#include "protocol/listing.h"

namespace fuzz {

// Common ground of the fuzz targets: it cuts an input into arriving pieces, makes mutated frames
// pass the markers and CRC test, judges the frames the program wrote, and keeps inputs apart from
// one another. A target enters the private folder once, from its initializer, before the first
// input. From then on the current folder is where downloads land and what folder_entries lists.
// What goes wrong ends in fail, whose abort makes libFuzzer report the input.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// An empty stream gives no pieces. Mode 2 cuts 400 bytes into 100, 150, 50 and 100.
std::vector<Piece> split_by_mode(unsigned char mode, const std::string& stream) {
    static const std::size_t turns[] = {100, 150, 50};
    std::vector<Piece> pieces;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < stream.size(); ++turn) {
        std::size_t size = mode == 0   ? stream.size()
                           : mode == 1 ? static_cast<std::size_t>(frame_size)
                           : mode == 2 ? turns[turn % 3]
                           : mode == 3 ? 1
                                       : mode;
        // The 40th piece takes all that is left: 100 bytes in mode 3 become 39 single bytes and
        // one piece of 61.
        if (pieces.size() + 1 == max_pieces) size = stream.size() - at;
        pieces.push_back({stream.substr(at, size), false});
        at += size;
    }
    return pieces;
}

// An incomplete frame at the end stays as it is, so streams cut short still occur.
void seal_frames(std::string& stream) {
    for (std::size_t at = 0; at + frame_size <= stream.size(); at += frame_size) {
        auto* f = reinterpret_cast<unsigned char*>(&stream[at]);
        f[0] = start_marker;
        f[end_index] = end_marker;
        int value = crc_from_table(f + crc_first);
        f[crc_low] = static_cast<unsigned char>(value & 0xFF);
        f[crc_high] = static_cast<unsigned char>(value >> 8);
    }
}

std::string check_program_frames(std::string_view written) {
    if (written.size() % frame_size != 0)
        return "the program wrote " + std::to_string(written.size()) + " bytes, no whole number of frames";
    for (std::size_t at = 0; at < written.size(); at += frame_size) {
        const auto* f = reinterpret_cast<const unsigned char*>(written.data() + at);
        auto where = [&] { return "frame " + std::to_string(at / frame_size) + " the program wrote: "; };
        if (!frame_is_intact(f)) return where() + "markers or CRC wrong";
        if (f[1] != 0 && f[2] != type_ack) return where() + "sequence byte of a message frame not 0";
        if (f[2] != type_ack && f[2] != type_message) return where() + "type " + std::to_string(f[2]);
        int body = f[3] | (f[4] << 8);
        // This test must come before `past` is used: a longer body could make crc_low - past
        // negative, which the cast turns into a huge count for memcmp. The length is read with all
        // 16 bits here, unlike in body_of, so a set top bit is reported too.
        if (body > max_body) return where() + "body length " + std::to_string(body);
        static const unsigned char zeros[frame_size] = {};
        int past = body_start + body;
        if (std::memcmp(f + past, zeros, static_cast<std::size_t>(crc_low - past)) != 0)
            for (int i = past; i < crc_low; ++i)
                if (f[i] != 0) return where() + "byte " + std::to_string(i) + " past the body is not 0";
    }
    return "";
}

int body_of(const unsigned char* frame) {
    // The top bit is dropped before the bound: bytes 0x24 0x81 give 0x0124, which is 292.
    int length = frame[3] | ((frame[4] & 0x7F) << 8);
    return length > 292 ? 292 : length;
}

unsigned int le32(const unsigned char* at) {
    return static_cast<unsigned int>(at[0]) | (static_cast<unsigned int>(at[1]) << 8) |
           (static_cast<unsigned int>(at[2]) << 16) | (static_cast<unsigned int>(at[3]) << 24);
}

std::string picture_base_name(const unsigned char* first_frame) {
    // File data starts at frame byte 41 (5 bytes of frame header, 36 of chunk header), so byte 91
    // is file offset 50, where fuzz_whole_walk.cpp puts its timestamp.
    time_t seconds = static_cast<time_t>(le32(first_frame + 91));
    tm broken{};
    gmtime_r(&seconds, &broken);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &broken);
    return std::string(first_frame[14] > 19 ? "aut_" : "thm_") + stamp;
}

// The replay models each input from a fresh start, so a global left over from the input before
// could make the two disagree, or give a failure that its input alone does not reproduce.
void reset_program_state() {
    std::memset(raw_data, 0, sizeof raw_data);
    count = 0;
    std::memset(dirent, 0, sizeof dirent);
    std::memset(dirent2, 0, sizeof dirent2);
    dirent_length = 0;
    dirent2_length = 0;
    std::memset(current_handle, 0, sizeof current_handle);
    std::memset(folder_path, 0, sizeof folder_path);
    std::memset(file_path, 0, sizeof file_path);
    forget_chunk_answers_seen();
    // The reader holds no bytes of the input before.
    drop_waiting_input();
    last_frame = frame_state::good;
}

namespace {
std::string private_folder;

// At the normal end of a fuzzing run; after a crash the folder stays, with
// what the failing input left in it.
void remove_private_folder() {
    if (private_folder.empty() || chdir("/") != 0) return;
    DIR* d = opendir(private_folder.c_str());
    if (d) {
        // `struct` is needed: the program's global buffer `dirent` hides the type of that name.
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = private_folder;
            path += '/';
            path += name;
            unlink(path.c_str());
        }
        closedir(d);
    }
    // Succeeds only on an empty folder; unlink above removes files, not subfolders.
    rmdir(private_folder.c_str());
}
// The program flushes its trace after every line; a write to /dev/null for
// each was a fifth of a listing walk's time.  The trace is still formatted
// in full, then dropped without a system call.
ssize_t drop_trace(void*, const char*, std::size_t size) { return static_cast<ssize_t>(size); }
}  // namespace

void enter_private_folder(int argc, char** argv) {
    // Relative paths would resolve against the new folder after the chdir below.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-' && argv[i][0] != '/')
            fail(std::string("give corpus folders and inputs as absolute paths (") + argv[i] +
                 "): the fuzzer works in a folder of its own");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirvale-fuzz.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()) || chdir(name.data()) != 0) fail("no private folder");
    std::fprintf(stderr, "fuzz: downloads land in %s\n", name.data());
    private_folder = name.data();
    // Exit handlers run on a normal exit but not on abort, which is why a failing input's folder
    // survives.
    std::atexit(remove_private_folder);
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) fail("cannot send standard output to /dev/null");
    close(null);
    // drop_trace reports every byte as written; a smaller count would look like a write error to
    // stdio.
    FILE* nowhere = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, drop_trace, nullptr, nullptr});
    if (!nowhere) fail("cannot make a stream that drops the trace");
    stdout = nowhere;
}

// Names come in readdir's order, which is not sorted.
std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    DIR* d = opendir(".");
    if (!d) fail("cannot list the folder");
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return names;
}

}  // namespace fuzz
