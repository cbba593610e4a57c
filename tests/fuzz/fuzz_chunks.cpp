// Fuzzes the chunk collection of a download: `do_download` asks for a file
// in chunks and collects each chunk reply frame by frame from the camera's
// bytes into a new local picture file.
//
// Input: a mode byte that says how the bytes arrive (fuzz::split_by_mode),
// four bytes of the file size the camera reported (little-endian, top bit
// cleared, 0 taken as 1: the download runs only for a size above 0), then
// the camera's bytes.  When they are used up the camera goes away, which
// the download meets as a time-out.
//
// Checked against a model of the download written from the protocol's
// rules, besides the sanitizers: the chunk requests on the line (their
// lengths, one sequence value, the handle); and the folder afterwards:
// when every chunk reply came to its closing frame, exactly one picture
// named from the first frame (byte 14, bytes 91 to 94) holding the data of
// every frame (a first frame's from frame byte 41, the others' from frame
// byte 5, at most 292 body bytes each); otherwise nothing at all.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "driver/download.h"
#include "driver/walk.h"
#include "link/frame.h"
#include "tests/fuzz/fuzz_line.h"

namespace {

constexpr std::uint32_t largest_chunk = 9308;
const unsigned char file_handle[4] = {0x11, 0x22, 0x83, 0xF4};

struct Outcome {
    std::vector<std::uint32_t> chunk_lengths;  // asked for, in order
    bool lands = false;
    std::string name;
    std::string content;
};

std::uint32_t le32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

int body_of(const unsigned char* frame) {
    int length = frame[3] | ((frame[4] & 0x7F) << 8);
    return length > 292 ? 292 : length;
}

std::string picture_name(const unsigned char* first_frame) {
    time_t seconds = static_cast<time_t>(le32(first_frame + 91));
    tm broken{};
    gmtime_r(&seconds, &broken);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &broken);
    return std::string(first_frame[14] > 19 ? "aut_" : "thm_") + stamp + ".jpg";
}

Outcome model(std::uint32_t file_size, const std::string& stream) {
    Outcome out;
    std::size_t frames = stream.size() / frame_size;
    std::size_t next = 0;
    auto frame = [&](std::size_t i) {
        return reinterpret_cast<const unsigned char*>(stream.data() + i * frame_size);
    };
    long long remaining = static_cast<long long>(file_size);
    for (bool first_chunk = true;; first_chunk = false) {
        out.chunk_lengths.push_back(
            static_cast<std::uint32_t>(remaining < largest_chunk ? remaining : largest_chunk));
        remaining -= largest_chunk;
        std::size_t before_chunk = out.content.size();
        if (next >= frames) return out;  // no first frame: not downloaded
        const unsigned char* f = frame(next++);
        if (first_chunk) out.name = picture_name(f);
        if (body_of(f) > 36) out.content.append(reinterpret_cast<const char*>(f + 41), body_of(f) - 36);
        for (;;) {
            if (next >= frames) return out;  // the chunk never closed: not downloaded
            f = frame(next++);
            if (f[2] == 3) break;
            out.content.append(reinterpret_cast<const char*>(f + 5), body_of(f));
        }
        // The last chunk, or one that brought no data: the camera has no more.
        if (remaining <= 0 || out.content.size() == before_chunk) {
            out.lands = true;
            return out;
        }
    }
}

std::string read_whole(const std::string& name) {
    std::string content;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) fuzz::fail("cannot read " + name);
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) content.append(buffer, n);
    std::fclose(f);
    return content;
}

void check_requests(const std::string& written, const Outcome& want) {
    std::vector<std::uint32_t> lengths;
    for (std::size_t at = 0; at + frame_size <= written.size(); at += frame_size) {
        const auto* f = reinterpret_cast<const unsigned char*>(written.data() + at);
        if (f[2] != type_message) continue;
        if (f[9] != 0x12 || f[10] != 0x00) fuzz::fail("a message frame that is no chunk request");
        if (f[17] != 1)
            fuzz::fail("a chunk request with message sequence " + std::to_string(f[17]) + ", expected 1");
        if (std::memcmp(f + 21, file_handle, 4) != 0) fuzz::fail("a chunk request with another handle");
        lengths.push_back(le32(f + 25));
    }
    if (lengths != want.chunk_lengths) {
        auto text = [](const std::vector<std::uint32_t>& values) {
            std::string t;
            for (std::uint32_t v : values) t += " " + std::to_string(v);
            return t;
        };
        fuzz::fail("chunk requests of" + text(lengths) + ", expected" + text(want.chunk_lengths));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_private_folder(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    std::uint32_t file_size = le32(data + 1) & 0x7FFFFFFFu;
    if (file_size == 0) file_size = 1;
    std::string stream(reinterpret_cast<const char*>(data + 5), size - 5);
    Outcome want = model(file_size, stream);
    fuzz::reset_program_state();
    std::snprintf(file_path, sizeof file_path, "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG");

    fuzz::FuzzLine line(fuzz::split_by_mode(data[0], stream));
    do_download(file_handle, static_cast<int>(file_size));
    std::string written = line.finish();

    std::string wrong = fuzz::check_program_frames(written);
    if (!wrong.empty()) fuzz::fail(wrong);
    check_requests(written, want);
    std::vector<std::string> left = fuzz::folder_entries();
    if (!want.lands && !left.empty())
        fuzz::fail("left in the folder after an unfinished download: " + left[0]);
    if (want.lands) {
        if (left.size() != 1 || left[0] != want.name)
            fuzz::fail("the folder holds " + std::to_string(left.size()) + " entries, expected only " +
                       want.name);
        if (read_whole(want.name) != want.content)
            fuzz::fail(want.name + " does not hold the data the frames carried");
    }
    fuzz::empty_folder();
    return 0;
}
