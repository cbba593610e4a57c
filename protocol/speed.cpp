// SPDX-License-Identifier: MIT

#include "protocol/speed.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"
#include "protocol/requests.h"

const speed_row speed[speed_count] = {
    {{0x42, 0x00}, rate_9600},  {{0x42, 0x01}, rate_19200},  {{0x42, 0x02}, rate_38400},
    {{0x42, 0x03}, rate_57600}, {{0x42, 0x04}, rate_115200},
};

void (*on_speed_attempt)(int index) = nullptr;
void (*on_speed_answered)(int index) = nullptr;

namespace {
constexpr int ping_answer_at = 9;  // frame byte 9 of the first answer frame
constexpr unsigned char ping_answer = 0x09;

// Whatever did answer is not the camera at this speed.  What is left of it
// may still be on its way: the pause after the attempt lets it arrive, and
// the negotiation drops it then.
int improper_answer() {
    std::printf("\nNo proper answer to the ping at this speed");
    std::fflush(stdout);
    return 0;
}
}  // namespace

void pause_seconds(int seconds) {
    timespec left{seconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

namespace {

enum class ping_answer_state { answered, improper, damaged, none };

// Whether the last ping's answer came damaged: the line's fault, not the
// speed's.
bool ping_damaged = false;
// Whether any ping's answer came damaged, or was no proper answer.
bool any_damaged = false;
bool any_improper = false;

ping_answer_state ping_once() {
    // Nothing waiting before the ping goes out can answer it: a frame of the
    // attempt above that came after its time-out would otherwise be read as
    // this answer and throw every later read out of step.
    serial.ClearInput();
    send(ping_message, sizeof ping_message);
    if (read_frame() == 0) return ping_answer_state::none;
    if (last_frame == frame_state::damaged) {
        read_to_answer_end();
        return ping_answer_state::damaged;
    }
    if (raw_data[ping_answer_at] != ping_answer) return ping_answer_state::improper;
    if (read_frame() == 0) return ping_answer_state::none;
    if (last_frame == frame_state::damaged) return ping_answer_state::damaged;
    if (raw_data[2] != type_ack) return ping_answer_state::improper;
    return ping_answer_state::answered;
}

}  // namespace

int ping() {
    ping_answer_state state = ping_once();
    ping_damaged = state == ping_answer_state::damaged;
    any_damaged = any_damaged || ping_damaged;
    any_improper = any_improper || state == ping_answer_state::improper;
    if (ping_damaged) {
        std::printf("\nDamaged answer to the ping: the attempt once more at this speed");
        std::fflush(stdout);
        return 0;
    }
    if (state == ping_answer_state::none) return 0;
    if (state != ping_answer_state::answered) return improper_answer();
    count = raw_data[1];
    std::printf("\nPing count = %d", count);
    std::fflush(stdout);
    send_ack();
    return 1;
}

int set_speed(int index) {
    static const unsigned char zero = 0x00;
    static const unsigned char ess = 0x53;
    if (on_speed_attempt) on_speed_attempt(index);
    std::printf("\nTrying speed %d", index);
    std::fflush(stdout);
    serial.Write(&zero, 1);
    pause_seconds(1);
    serial.Write(speed[index].command, 2);
    serial.SetDataRate(speed[index].rate);
    serial.Write(&ess, 1);
    std::printf("\nPinging speed ");
    std::fflush(stdout);
    pause_seconds(1);
    return ping();
}

namespace {

// A failed attempt's answer may come in part, wrong or late, and at 9600 bps
// its second frame takes a third of a second.  Once the pause has let it
// arrive it is dropped, so that neither the next attempt nor, after the last
// one, the first request takes it for its reply.
void after_failed_attempt() {
    pause_seconds(1);
    serial.ClearInput();
}

// While a ping's answer comes damaged, the camera is there at this speed
// and the line is at fault: the whole attempt is made again, up to this
// many times, before the fall-back.
constexpr int damaged_ping_repeats = 3;

// One speed attempt, and while its ping's answer comes damaged, the whole
// attempt again at the same speed, with the same bytes: the sequence a
// camera answers, where a ping on its own would be one outside any attempt.
int attempt_speed(int index) {
    if (set_speed(index) == 1) return 1;
    for (int repeat = 0; repeat < damaged_ping_repeats && ping_damaged; ++repeat) {
        after_failed_attempt();
        if (set_speed(index) == 1) return 1;
    }
    return 0;
}

}  // namespace

void negotiate_speed(int start_index) {
    unsigned char saved = count;
    for (int i = start_index; i >= 0; --i) {
        if (attempt_speed(i) == 1) {
            if (on_speed_answered) on_speed_answered(i);
            break;
        }
        after_failed_attempt();
    }
    // From the first request on, an answer that comes after a time-out is
    // waited for, and what is late is told.
    late_answers_begin();
    count = saved;
}

bool speed_answer_came_damaged() { return any_damaged; }
bool speed_answer_came_improper() { return any_improper; }
