// SPDX-License-Identifier: MIT
// Everything the camera tells about a run: the event log, the raw bytes in
// both directions and when they crossed, the violation report and its own
// diagnostics.  Every
// write is flushed at once so that the files are complete whenever the
// camera stops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace camera {

struct RecordPaths {
    std::string events;    // one line per thing received, sent or injected
    std::string received;  // every byte received from the program, in order
    std::string sent;      // every byte the camera wrote, in order
    std::string timeline;  // one line per read or write of bytes: when, which way, how many
    std::string report;    // one line per violation; empty = clean
    std::string log;       // diagnostics; standard error when empty
};

class Recorder {
public:
    explicit Recorder(const RecordPaths& paths);  // throws std::runtime_error
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void event(const std::string& line);
    void violation(const std::string& line);
    void diagnostic(const std::string& line);
    void received(const std::uint8_t* data, std::size_t length);
    void sent(const std::uint8_t* data, std::size_t length);
    int violations() const { return violations_; }

private:
    std::FILE* events_ = nullptr;
    std::FILE* received_ = nullptr;
    std::FILE* sent_ = nullptr;
    std::FILE* timeline_ = nullptr;
    std::FILE* report_ = nullptr;
    std::FILE* log_ = nullptr;
    int violations_ = 0;
};

}  // namespace camera
