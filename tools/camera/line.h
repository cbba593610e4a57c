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
#include <string>
#include <vector>

#include "tools/camera/line_noise.h"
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

    // A noisy line (--noise): the camera's bytes, and with `to_camera` the
    // program's too, cross it with seeded faults once `start_noise` was
    // called (after the greeting, which stays clean).  Every fault is an
    // event.
    void add_noise(const NoiseSettings& settings);
    void start_noise() { noise_started_ = true; }
    bool noisy_to_camera() const { return to_camera_.has_value(); }
    // Faults so far on the bytes the camera sent.
    long long noise_hits_to_program() const { return to_program_ ? to_program_->counts().total() : 0; }
    // Received bytes handed out by read_byte so far, and whether the noise
    // showed in received bytes `from` to `to` (places counted from 0 in what
    // arrived; a lost byte shows at the place of the byte after it).
    long long consumed() const { return consumed_; }
    // Received bytes so far, after taking in what has come without waiting.
    long long received_now() {
        fill(0);
        return received_;
    }
    bool damaged_between(long long from, long long to) const;
    // The counts of each noisy direction, for the end of the event log.
    std::vector<std::string> noise_summaries() const;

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
    bool write_clean(const std::uint8_t* data, std::size_t length);
    // The bytes as the noise of one direction lets them through.
    Bytes through_noise(LineNoise& noise, const char* direction, const std::uint8_t* data, std::size_t length,
                        std::vector<NoiseHit>& hits);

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
    std::optional<LineNoise> to_program_;
    std::optional<LineNoise> to_camera_;
    bool noise_started_ = false;
    long long received_ = 0;                        // bytes that arrived, after the noise
    long long consumed_ = 0;                        // of them handed out
    std::vector<long long> damage_at_;              // where the noise showed in them, in order
    std::deque<std::uint8_t> arriving_;             // received, still on their way
    std::deque<PaceClock::time_point> arrives_at_;  // when each of them has arrived
    PaceClock::time_point receive_free_{};          // the line from the program is busy until then
    PaceClock::time_point send_free_{};             // the line to the program is busy until then
    PaceClock::time_point acts_at_{};               // the last byte taken in arrived, or a pause ended
};

}  // namespace camera
