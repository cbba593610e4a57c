// SPDX-License-Identifier: MIT
// The camera's side of the serial line: the one place where bytes come in
// (`fill`) and the one place where they go out (`write`), so that pacing at
// the line's real speed can be added there.  It also knows when the line has
// ended: the command the camera serves has exited, or everybody closed the
// slave side (possible only once the camera let go of its own descriptor).
//
// Paced (--pace), the line carries bytes no faster than a real serial line
// at the speed the program set on its side: a byte the program writes is
// received only once its last bit would have arrived, and the camera's
// bytes reach the program one byte time after another.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "tools/camera/line_pace.h"
#include "tools/camera/pseudo_terminal.h"
#include "tools/camera/recorder.h"

namespace camera {

constexpr int wait_forever = -1;

class Line {
public:
    // `child_exit_fd` becomes readable when the served command exits; -1
    // when the camera serves no command.
    Line(PseudoTerminal& pty, Recorder& recorder, int child_exit_fd, bool paced = false);

    // The next received byte, waiting at most `timeout_ms` for it (or until
    // the line ends). Empty after a time-out or at the end of the line.
    std::optional<std::uint8_t> read_byte(int timeout_ms);
    std::optional<std::uint8_t> peek_byte(int timeout_ms);

    // Writes the bytes with one write (as far as the pseudo-terminal takes
    // them at once; paced, as they come off the line). False when the line
    // ended before all were written.
    bool write(const std::uint8_t* data, std::size_t length);

    // Waits `ms` milliseconds, less when the line ends.
    void pause(int ms);

    bool ended();
    void vanish();

    // Serving a terminal that something else keeps open (an emulator), the
    // camera never sees a hang-up when nothing comes: the line ends once
    // this time has passed unless `keep_waiting` was called before.
    void give_up_at(std::chrono::steady_clock::time_point when) { give_up_at_ = when; }
    void keep_waiting() { give_up_at_.reset(); }
    bool gave_up() const { return gave_up_; }
    termios slave_settings() const { return pty_.slave_settings(); }

private:
    bool fill(int timeout_ms);  // reads what has arrived into `input_`
    void note_child_exit();
    // One read of what the program wrote: 1 when bytes came, 0 when none
    // was there, -1 when the line hung up.
    int read_master();
    bool write_now(const std::uint8_t* data, std::size_t length);

    // Pacing.
    void put_on_line(const std::uint8_t* data, std::size_t length);
    bool release_arrived();  // moves what has fully arrived into `input_`
    bool write_paced(const std::uint8_t* data, std::size_t length);
    void wait_paced(PaceClock::time_point until);  // meanwhile takes in what the program writes

    PseudoTerminal& pty_;
    Recorder& recorder_;
    int child_exit_fd_;
    bool child_gone_ = false;
    bool hung_up_ = false;
    bool vanished_ = false;
    std::optional<std::chrono::steady_clock::time_point> give_up_at_;
    bool gave_up_ = false;
    std::deque<std::uint8_t> input_;
    bool paced_;
    std::deque<std::uint8_t> arriving_;             // received, still on their way
    std::deque<PaceClock::time_point> arrives_at_;  // when each of them has arrived
    PaceClock::time_point receive_free_{};          // the line from the program is busy until then
    PaceClock::time_point send_free_{};             // the line to the program is busy until then
    PaceClock::time_point acts_at_{};               // the last byte taken in arrived, or a pause ended
};

}  // namespace camera
