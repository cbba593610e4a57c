// Fuzzes the listing transfer and the walk over the listing it produced:
// `getdir` collects the root folder's listing from the camera's frames into
// `dirent`, then `walk` visits it, opening, listing and releasing folders
// and opening, preparing, downloading and releasing files, all from the
// same stream of camera bytes.  Everything the program takes from the
// camera (entry counts, names without NUL, body lengths, handles, file
// sizes, chunk frames) comes from the input.
//
// Input: a mode byte that says how the bytes arrive (fuzz::split_by_mode),
// then the camera's bytes.  When they are used up the camera goes away.
//
// Checked besides the sanitizers: every frame the program writes is whole
// and well made, and the folder ends with picture files only (no temporary
// file left behind).
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "driver/walk.h"
#include "link/frame.h"
#include "protocol/listing.h"
#include "tests/fuzz/fuzz_line.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enter_private_folder(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::reset_program_state();

    fuzz::FuzzLine line(fuzz::split_by_mode(data[0], stream));
    dirent_length = getdir(dirent);
    send_ack();
    walk();
    std::string written = line.finish();

    std::string wrong = fuzz::check_program_frames(written);
    if (!wrong.empty()) fuzz::fail(wrong);
    static const std::regex picture("(aut|thm)_[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.jpg");
    for (const std::string& name : fuzz::folder_entries())
        if (!std::regex_match(name, picture)) fuzz::fail("left in the folder: " + name);
    fuzz::empty_folder();
    return 0;
}
