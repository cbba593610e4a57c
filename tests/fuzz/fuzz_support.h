// SPDX-License-Identifier: MIT
// What every fuzzer shares: the camera's bytes as pieces, the checks of the
// frames the program wrote, the program's state put back between inputs, and
// the folder the fuzzer works in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "link/memory_port.h"

namespace fuzz {

// Bytes that arrive together, optionally followed by a silence past the
// port's time-out.
using Piece = memory_piece;

// Each piece shorter than the rest of its frame costs the port's wait for
// more (a few milliseconds, by design): after this many the rest of the
// bytes come as one piece, which keeps every input quick.
constexpr std::size_t max_pieces = 40;

// Splits `stream` into pieces by a mode byte: 0 one piece, 1 frames of 300
// bytes, 2 pieces of 100, 150 and 50 bytes in turn, 3 single bytes, any
// other value pieces of that many bytes (at most max_pieces, then the rest).
std::vector<Piece> split_by_mode(unsigned char mode, const std::string& stream);

// Every byte of a 300-byte frame the program wrote is as its frame writer
// makes them: markers, CRC, a type it writes, a body that fits.  Empty when
// so, else what is wrong.
std::string check_program_frames(std::string_view written);

// Fields of a camera frame as the protocol defines them: the 15-bit body
// length bounded to the 292 bytes a frame holds, and little-endian words.
int body_of(const unsigned char* frame);
unsigned int le32(const unsigned char* at);
// The picture name's base from the first frame of a file's first chunk
// reply: "aut_" when frame byte 14 is above 19, else "thm_", then the UTC
// timestamp of frame bytes 91 to 94 as %Y%m%d-%H%M%S.
std::string picture_base_name(const unsigned char* first_frame);

// Puts the program's global state back to how a run starts, so that each
// input is a run of its own.
void reset_program_state();

// Runs the fuzzer in a folder of its own, where the downloads land, with
// the trace dropped: `stdout` a stream that discards what it is given, and
// descriptor 1 on /dev/null.  The fuzzer's own paths
// (corpus folders, inputs) must then be absolute: it refuses relative ones.
void enter_private_folder(int argc, char** argv);
std::vector<std::string> folder_entries();

[[noreturn]] void fail(const std::string& what);

}  // namespace fuzz
