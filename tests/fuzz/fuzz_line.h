// SPDX-License-Identifier: MIT
// The camera's end of the cable for the frame reader's fuzzer: a fresh
// pseudo-terminal for each input, the program's own port (`serial`) opened on
// its slave, and a thread that plays the camera's bytes.
//
// The thread writes the bytes piece by piece and writes a piece only once
// the program has read everything before it (it watches the bytes the
// program's thread has read, in /proc/self/task/<tid>/io), so the pieces
// reach the program's frame reader as separate arrivals and every run of an
// input is the same.  A piece may be followed by a silence longer than the
// port's time-out.  When all pieces are read and the program waits for
// more (its thread sits in poll, /proc/self/task/<tid>/syscall), it hangs
// up (closes the master): the program's next wait for input ends at once,
// as with an adapter pulled out, instead of after a time-out.  Whatever the
// program writes is read and kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

constexpr int port_timeout_ms = 80;  // the port's read time-out during a fuzz run
constexpr int silence_ms = 120;      // past the time-out, within two of them

class FuzzLine {
public:
    explicit FuzzLine(std::vector<Piece> pieces);
    ~FuzzLine();
    FuzzLine(const FuzzLine&) = delete;
    FuzzLine& operator=(const FuzzLine&) = delete;

    // The program is done with the line: stops the camera, closes the port,
    // and gives every byte the program wrote.
    std::string finish();

private:
    void play();
    bool deliver(const std::string& bytes);
    bool wait_until_read(long long total);
    void take_written();
    long long read_by_program() const;

    std::vector<Piece> pieces_;
    int master_ = -1;
    int io_record_ = -1;  // the program thread's /proc records
    int syscall_record_ = -1;
    long long read_before_ = 0;
    std::atomic<bool> ready_{false};
    std::atomic<bool> done_{false};
    std::string written_;
    std::thread camera_;
    bool finished_ = false;
};

}  // namespace fuzz
