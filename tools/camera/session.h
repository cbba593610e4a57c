// SPDX-License-Identifier: MIT
// The camera's side of one connection: it follows what the program sends,
// answers as the protocol says, and reports every departure from the
// protocol that it sees.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/camera/answer_sender.h"
#include "tools/camera/disk.h"
#include "tools/camera/fault_plan.h"
#include "tools/camera/line.h"
#include "tools/camera/received_units.h"
#include "tools/camera/recorder.h"
#include "tools/camera/request_check.h"

namespace camera {

struct CameraSettings {
    std::array<bool, 5> speeds{true, true, true, true, true};  // speed indexes the camera can switch to
    std::uint8_t camera_seq = 0x37;                            // sequence byte of every camera frame
    std::uint8_t ping_byte9 = 0x09;                            // frame byte 9 of the first ping answer frame
    int greetings = 2;                                         // greeting frames sent after the wake-up
    Handle handle_base{0x01, 0x00, 0x00, 0x00};                // handle n is this plus n, little-endian
    int listing_body = max_body;                               // body bytes per listing frame
    int chunk_body = max_body;                                 // body bytes per chunk frame
    // How the camera reckons the CRC of every frame it sends.
    crc16_way crc_way = crc16_common_ways[0];
    // No command: hang-up ends the line, and CRTSCTS and CLOCAL are not
    // judged (an emulator between the terminal and the program drops them).
    bool serve_mode = false;
};

class Session {
public:
    Session(const CameraSettings& settings, const Disk& disk, FaultPlan& plan, Line& line, Recorder& recorder,
            PseudoTerminal& pty);
    // Serves until the line ends or the camera vanishes.
    void run();

private:
    enum class Phase { waiting_for_wakeup, greeted, negotiating, requests, closed };

    struct PendingAck {
        bool active = false;
        std::string what;
        std::uint8_t seq = 0;
        bool excused = false;  // a fault or a wrong answer lets the program skip it
    };

    struct OpenObject {
        bool is_folder = true;
        const CameraFolder* folder = nullptr;
        const CameraFile* file = nullptr;
        std::string path;
        bool prepared = false;
        std::uint32_t position = 0;  // next chunk starts here
        // Bytes received from the program when the answer that gave out its
        // handle went out: a request that began before them was written
        // before the program could know of the handle.
        long long known_from = 0;
        long long requested = 0;  // sum of chunk lengths asked for
        std::optional<std::uint8_t> chunk_seq;
        // A chunk answer of it went out of which not one byte was written,
        // or whose first frame was held back: the program may not know
        // that the camera served that request, and may write it again, so
        // the lengths it asks for after it are its own.
        bool chunk_unseen = false;
    };

    struct Attempt {
        int step = 0;  // 0 none, 1 byte 00, 2 switch command, 3 byte 53, 4 ping
        int index = -1;
    };

    void dispatch(const Unit& unit);
    void on_wakeup(const Unit& unit);
    void greet();
    void on_closing(const Unit& unit);
    void on_speed_zero();
    void on_speed_switch(const Unit& unit);
    void on_speed_s();
    void on_frame(const Frame& frame);
    void on_ack(const Frame& frame);
    void on_ping(const Request& request);
    void on_request(const Request& request);
    void finish();

    void settle_pending(const std::string& next);
    void check_sequence(const Request& request, const OpenObject* object);
    void take_as_unheard(const std::string& title, const std::string& name);
    std::vector<Frame> answer(const Request& request, std::string& details);
    OpenObject* object_for(const Request& request, bool want_folder);
    Handle issue_handle();
    int line_speed_index();
    bool line_matches_camera();
    void send(const std::string& answer, const std::vector<Frame>& frames, const std::string& what,
              std::uint8_t seq, bool excused);

    // A noisy line.  A violation that the line's noise may have caused is
    // an event ("excused: ...") instead: the checks of what the program's
    // bytes said still hold, those of what it may have missed do not.
    void judge(const std::string& text, bool excused);
    // The noise damaged bytes the camera received since the last whole
    // frame: what came in since then tells nothing of the program.
    bool damage_to_camera() const { return line_.damaged_between(to_camera_mark_, line_.consumed()); }
    bool damaged_unit(const Unit& unit);  // a unit that only the noise can explain, handled
    bool clouded(std::uint32_t key) const { return clouded_.count(key) != 0; }

    const CameraSettings& settings_;
    const Disk& disk_;
    Line& line_;
    Recorder& recorder_;
    PseudoTerminal& pty_;
    FaultPlan& plan_;
    AnswerSender sender_;
    Phase phase_ = Phase::waiting_for_wakeup;
    PendingAck pending_;
    Attempt attempt_;
    std::optional<int> last_attempt_index_;
    bool last_attempt_answered_ = false;
    bool last_attempt_excused_ = false;  // answered with a fault or a wrong answer: any next step is fine
    bool ping_acknowledged_ = false;
    int camera_speed_ = 0;
    std::uint8_t last_seq_ = 0;
    std::uint32_t handles_issued_ = 0;
    std::set<std::uint32_t> issued_;
    std::map<std::uint32_t, OpenObject> open_;
    std::map<std::string, int> occurrences_;
    std::map<std::string, int> requests_received_;  // by name, unheard ones too
    bool received_anything_ = false;
    bool vanished_ = false;

    // Noise (and faults): what the program may not have learnt.
    long long to_camera_mark_ = 0;  // where in the received bytes the last whole frame ended
    bool excused_ = false;          // the unit at hand came after damage to the camera's bytes
    bool answer_damaged_ = false;   // the last answer was damaged; the next request may show it
    // Bytes that form no whole frame came since the last whole request: a
    // request may have been lost in them, whose message sequence the
    // program counted and the camera never saw.
    bool request_lost_ = false;
    // The last request was taken as damaged (fault `unheard`): the frame
    // after it is judged as one after damaged bytes is.
    bool request_unheard_ = false;
    bool last_send_faulted_ = false;                 // the answer just sent
    bool last_send_unseen_ = false;                  // not one byte of it was written, or it began late
    long long last_send_received_when_written_ = 0;  // see SendResult
    std::set<std::uint32_t> clouded_;                // handles the program may not know, or not know released
    std::optional<Phase> closing_in_damage_;         // a closing sequence after damage: the phase before it
};

}  // namespace camera
