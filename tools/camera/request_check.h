// SPDX-License-Identifier: MIT
// Recognises the frames the program sends and checks each against the exact
// layout the protocol gives for it: every byte of frame bytes 0 to 299.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/camera/bytes.h"

namespace camera {

enum class RequestKind {
    ping,
    unknown1,
    getdisk,
    usedisk,
    namefordir,
    nameforfile,
    prepdirdl,
    prepfdl,
    dirdl,
    forgetd,
    forgetf,
    chunk
};

const char* request_name(RequestKind kind);
bool takes_handle(RequestKind kind);

// A received message frame, taken apart and judged.
struct Request {
    std::optional<RequestKind> kind;  // empty when the command code is unknown
    std::uint8_t seq = 0;             // frame byte 17 (not used by the ping)
    Handle handle{};                  // frame bytes 21-24 of the handle requests
    std::uint32_t chunk_length = 0;   // frame bytes 25-28 of a chunk request
    std::string path;                 // the path of namefordir / nameforfile
    std::vector<std::string> faults;  // every difference from the layout
};

// Frame bytes 1 to N of a request as the protocol lays it out, with the
// given variable fields.
Bytes expected_request(RequestKind kind, std::uint8_t seq, const Handle& handle, std::uint32_t chunk_length,
                       const std::string& path);

Request check_request(const Frame& frame);

// Differences of a received frame from the program's acknowledgement frame
// carrying `expected_seq`.
std::vector<std::string> check_program_ack(const Frame& frame, std::uint8_t expected_seq);

// Markers and CRC; empty when both are right.
std::vector<std::string> check_envelope(const Frame& frame);

}  // namespace camera
