// SPDX-License-Identifier: MIT
// Fuzzes the listing transfer and the walk over the listing it produced:
// `getdir` collects the root folder's listing from the camera's frames into
// `dirent`, then `walk` visits it, opening, listing and releasing folders
// and opening, preparing, downloading and releasing files, all from the
// same script of camera bytes on the memory port.  Everything the program
// takes from the camera (entry counts, names without NUL, body lengths,
// handles, file sizes, chunk frames) comes from the input.
//
// Input: a mode byte that says how the bytes arrive (fuzz::split_by_mode;
// its top bit set: every whole 300-byte frame of the stream gets right
// markers and CRC first, fuzz::seal_frames, so that mutated frames still
// count as good), then the camera's bytes.  When they are used up, every read is a
// time-out at once.
//
// Checked besides the sanitizers, in a fresh folder per input: the line
// replayed against the protocol's rules, and the folder against the
// pictures that must have landed (tests/fuzz/line_replay.h, memory_run.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/session/walk.h"
#include "link/frame.h"
#include "protocol/listing.h"
#include "tests/fuzz/memory_run.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_private_folder(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 0x80) != 0) fuzz::seal_frames(stream);
    fuzz::memory_run run(fuzz::split_by_mode(data[0] & 0x7F, stream));
    dirent_length = getdir(dirent);
    send_ack();
    walk();
    run.check(fuzz::replay_start{});
    return 0;
}
