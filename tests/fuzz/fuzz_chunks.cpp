// SPDX-License-Identifier: MIT
// Fuzzes the chunk collection of a download: `do_download` asks for a file
// in chunks and collects each chunk reply frame by frame from the camera's
// bytes (a script on the memory port) into a new local picture file.
//
// Input: a mode byte that says how the bytes arrive (fuzz::split_by_mode),
// four bytes of the file size the camera reported (little-endian, top bit
// cleared, 0 taken as 1: the download runs only for a size above 0), then
// the camera's bytes.  When they are used up, every read is a time-out at
// once.
//
// Checked against a model of the download written from the protocol's
// rules, besides the sanitizers: the chunk requests on the line (their
// lengths, one sequence value, the handle); and the folder afterwards:
// when every chunk reply came to its closing frame, exactly one picture
// named from the first frame (byte 14, bytes 91 to 94) holding the data of
// every frame (a first frame's from frame byte 41, the others' from frame
// byte 5, at most 292 body bytes each); otherwise nothing at all.  Then,
// in the fresh folder of each input, the line replayed against the
// protocol's rules and the folder against the pictures that must have
// landed (tests/fuzz/line_replay.h, memory_run.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/download.h"
#include "driver/walk.h"
#include "link/frame.h"
#include "link/memory_port.h"
#include "tests/fuzz/memory_run.h"

namespace {

constexpr std::uint32_t largest_chunk = 9308;
const unsigned char file_handle[4] = {0x11, 0x22, 0x83, 0xF4};

struct Outcome {
    std::vector<std::uint32_t> chunk_lengths;  // asked for, in order
    bool lands = false;
    std::string name;
    std::string content;
};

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
        if (first_chunk) out.name = fuzz::picture_base_name(f);
        if (fuzz::body_of(f) > 36)
            out.content.append(reinterpret_cast<const char*>(f + 41), fuzz::body_of(f) - 36);
        for (;;) {
            if (next >= frames) return out;  // the chunk never closed: not downloaded
            f = frame(next++);
            if (f[2] == 3) break;
            out.content.append(reinterpret_cast<const char*>(f + 5), fuzz::body_of(f));
        }
        // The last chunk, or one that brought no data: the camera has no more.
        if (remaining <= 0 || out.content.size() == before_chunk) {
            out.lands = true;
            return out;
        }
    }
}

void check_requests(const Outcome& want) {
    std::vector<std::uint32_t> lengths;
    for (const memory_event& e : memory_port_record()) {
        if (e.kind != memory_event::written) continue;
        const auto* f = reinterpret_cast<const unsigned char*>(e.bytes.data());
        if (f[2] != type_message) continue;
        if (f[9] != 0x12 || f[10] != 0x00) fuzz::fail("a message frame that is no chunk request");
        if (f[17] != 1)
            fuzz::fail("a chunk request with message sequence " + std::to_string(f[17]) + ", expected 1");
        if (std::memcmp(f + 21, file_handle, 4) != 0) fuzz::fail("a chunk request with another handle");
        lengths.push_back(fuzz::le32(f + 25));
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
    std::uint32_t file_size = fuzz::le32(data + 1) & 0x7FFFFFFFu;
    if (file_size == 0) file_size = 1;
    std::string stream(reinterpret_cast<const char*>(data + 5), size - 5);
    Outcome want = model(file_size, stream);
    fuzz::memory_run run(fuzz::split_by_mode(data[0], stream));
    std::snprintf(file_path, sizeof file_path, "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG");
    do_download(file_handle, static_cast<int>(file_size));

    check_requests(want);
    fuzz::replay_start start;
    start.root_listing = false;
    start.file_size = static_cast<int>(file_size);
    std::memcpy(start.handle, file_handle, sizeof start.handle);
    std::vector<fuzz::expected_picture> landed = run.check(start);
    if (landed.size() != (want.lands ? 1U : 0U))
        fuzz::fail(std::to_string(landed.size()) + " pictures land by the replay, the model says " +
                   (want.lands ? "one" : "none"));
    if (want.lands && (landed[0].base_name != want.name || landed[0].content != want.content))
        fuzz::fail("the replay and the model differ on the picture");
    return 0;
}
