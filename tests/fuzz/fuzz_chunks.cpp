// SPDX-License-Identifier: MIT
// Fuzzes the chunk collection of one attempt at a download: `do_download`
// asks for a file in chunks and collects each chunk answer frame by frame
// from the camera's bytes (a script on the memory port) into the picture's
// file, which then gets its name when it came whole (commit_held_picture,
// as after the release), else is kept as damaged (give_up_picture, as after
// a picture's last attempt).
//
// Input: a mode byte that says how the bytes arrive (fuzz::split_by_mode;
// its top bit set: every whole 300-byte frame of the stream gets right
// markers and CRC first, fuzz::seal_frames, so that mutated frames still
// count as good), four bytes of the file size the camera reported
// (little-endian, top bit cleared, 0 taken as 1: the download runs only
// for a size above 0), then the camera's bytes.  When they are used up,
// every read is a time-out at once.
//
// Checked, besides the sanitizers: every request on the line a chunk
// request of one attempt (one sequence value, the handle); then the line
// replayed against the protocol's rules, which puts the picture together
// from the good frames as the protocol places them, and the folder against
// it (tests/fuzz/line_replay.h, memory_run.h): the picture under its name,
// holding exactly those bytes, when every byte came in a good frame; else
// a ".damaged.jpg" when a good first frame named it, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/picture/picture_assembly.h"
#include "driver/session/camera_paths.h"
#include "driver/session/download.h"
#include "driver/session/saved_picture.h"
#include "link/frame.h"
#include "link/memory_port.h"
#include "tests/fuzz/memory_run.h"

namespace {

const unsigned char file_handle[4] = {0x11, 0x22, 0x83, 0xF4};

void check_requests() {
    for (const memory_event& e : memory_port_record()) {
        if (e.kind != memory_event::written) continue;
        const auto* f = reinterpret_cast<const unsigned char*>(e.bytes.data());
        if (f[2] != type_message) continue;
        if (f[9] != 0x12 || f[10] != 0x00) fuzz::fail("a message frame that is no chunk request");
        if (f[17] != 1)
            fuzz::fail("a chunk request with message sequence " + std::to_string(f[17]) + ", expected 1");
        if (std::memcmp(f + 21, file_handle, 4) != 0) fuzz::fail("a chunk request with another handle");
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
    if ((data[0] & 0x80) != 0) fuzz::seal_frames(stream);
    fuzz::memory_run run(fuzz::split_by_mode(data[0] & 0x7F, stream));
    std::snprintf(file_path, sizeof file_path, "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG");
    // One attempt at a picture that nothing of has come yet, and what is
    // kept of it when it is its last.
    assembly_begin();
    download_begin_picture();
    assembly_size_matches(file_size);
    // A whole picture is committed once the release after it is written;
    // here no release follows.
    if (do_download(file_handle, static_cast<int>(file_size)) == download_end::not_whole)
        give_up_picture("damaged answers", true);
    else
        commit_held_picture();

    check_requests();
    fuzz::replay_start start;
    start.root_listing = false;
    start.file_size = static_cast<int>(file_size);
    std::memcpy(start.handle, file_handle, sizeof start.handle);
    run.check(start);
    return 0;
}
