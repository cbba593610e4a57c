// SPDX-License-Identifier: MIT

#include "tools/camera/session.h"

#include <algorithm>

#include "tools/camera/answers.h"
#include "tools/camera/line_settings.h"

namespace camera {

namespace {
const Bytes wakeup_sequence{0x00, 0x53, 0x55, 0x55, 0x55, 0x55};
const Bytes closing_sequence{0x00, 0x01, 0x00, 0x00};
constexpr std::uint32_t largest_chunk = 9308;

// The number by which open_, issued_ and clouded_ know a handle. Handles are counted up in this
// form, so the one after 01 00 00 00 is 02 00 00 00.
std::uint32_t key_of(const Handle& handle) { return get_le32(handle.data()); }
std::string handle_text(const Handle& handle) { return hex_compact(handle.data(), handle.size()); }
std::string seq_text(std::uint8_t seq) { return std::to_string(seq); }

// The inverse of key_of: 0x00000102 becomes 02 01 00 00.
Handle handle_bytes(std::uint32_t value) {
    Handle handle{};
    put_le(handle.data(), value, 4);
    return handle;
}

// Puts a size into the four bytes where a reply otherwise carries a handle. A negative size keeps
// its two's complement bits, so -1 goes out as ff ff ff ff.
Handle le32(std::int64_t value) { return handle_bytes(static_cast<std::uint32_t>(value)); }

// Reads the code out of the expected request, so the layout is written down in one place only.
// expected_request begins at frame byte 1, hence index 8 is frame byte 9; the low byte comes
// first, so 34 12 gives 0x1234.
std::uint16_t command_of(RequestKind kind) {
    Bytes message = expected_request(kind, 0, Handle{}, 0, "");
    return static_cast<std::uint16_t>(message[8] | (message[9] << 8));
}

// As command_of, for the two bytes after the command code, frame bytes 11 and 12.
std::uint16_t flags_of(RequestKind kind) {
    Bytes message = expected_request(kind, 0, Handle{}, 0, "");
    return static_cast<std::uint16_t>(message[10] | (message[11] << 8));
}
}  // namespace

Session::Session(const CameraSettings& settings, const Disk& disk, FaultPlan& plan, Line& line,
                 Recorder& recorder, PseudoTerminal& pty)
    : settings_(settings), disk_(disk), line_(line), recorder_(recorder), pty_(pty), plan_(plan),
      sender_(line, recorder, plan, settings.crc_way) {}

// Handles one unit at a time until the line ends or a send reports that the camera has vanished.
// The end unit is not dispatched and does not count as something received, which lets finish()
// tell a silent run from one cut short.
void Session::run() {
    UnitReader reader(line_);
    while (!vanished_) {
        Unit unit = reader.next();
        if (unit.kind == Unit::Kind::end) break;
        received_anything_ = true;
        dispatch(unit);
    }
    finish();
}

// An excused difference goes to the event log only and leaves the count of violations alone.
// Checks that damage on the line cannot explain call violation() directly.
void Session::judge(const std::string& text, bool excused) {
    if (excused)
        recorder_.event("excused: " + text);
    else
        recorder_.violation(text);
}

// On a line whose noise reaches the camera, bytes that form no whole frame
// after damage are the noise's: stray bytes, units cut short, frames that
// fail their markers or CRC (never answered), and the speed bytes that a
// damaged request falls apart into once the requests have begun.
bool Session::damaged_unit(const Unit& unit) {
    // On a line without such noise nothing is put down to damage, and dispatch() applies its
    // ordinary checks to the same unit.
    if (!line_.noisy_to_camera()) return false;
    bool damaged = !unit.complete || unit.kind == Unit::Kind::stray;
    bool speed_byte = unit.kind == Unit::Kind::speed_zero || unit.kind == Unit::Kind::speed_switch ||
                      unit.kind == Unit::Kind::speed_s;
    // Before the requests begin these bytes are a legitimate part of the negotiation, so they must
    // reach their handlers.
    if (speed_byte && phase_ == Phase::requests) damaged = true;
    std::vector<std::string> envelope;
    if (unit.kind == Unit::Kind::frame && unit.complete) {
        envelope = check_envelope(unit.frame);
        damaged = !envelope.empty();
    }
    if (!damaged) return false;
    // envelope.front() exists here: a complete frame gets this far only when check_envelope found
    // at least one fault.
    std::string text =
        unit.kind == Unit::Kind::frame && unit.complete
            ? "damaged frame " + hex(unit.frame.data(), 21) + "...: " + envelope.front()
        : unit.complete
            ? "unexpected bytes " + hex(unit.bytes.data(), std::min<std::size_t>(unit.bytes.size(), 16))
            : "incomplete unit: " + std::to_string(unit.bytes.size()) + " bytes";
    recorder_.event(unit.complete ? "damaged " + std::to_string(unit.bytes.size()) + " bytes"
                                  : "incomplete " + std::to_string(unit.bytes.size()) + " bytes");
    // A noisy line alone is no excuse. Unless damage was really done to bytes on their way to the
    // camera, this is still a violation, though the unit is dropped either way.
    judge(text, damage_to_camera());
    // The lost unit may have been a request that used up a sequence number, so check_sequence()
    // lets the next mismatch pass as excused.
    request_lost_ = request_lost_ || damage_to_camera();
    // A handle open now may be one whose release the noise took.
    if (damage_to_camera())
        for (const auto& entry : open_) clouded_.insert(entry.first);
    return true;
}

// Sorts a unit by the state of the conversation before its kind: first take back a doubtful
// closing, then drop damage, then report whatever follows a true closing or was cut short, and
// only then call the handler.
void Session::dispatch(const Unit& unit) {
    // Worked out anew for each unit; the handlers read it while they judge this one. on_request()
    // may still widen it after a damaged answer.
    excused_ = damage_to_camera() || request_unheard_;
    if (phase_ == Phase::closed && closing_in_damage_) {
        // Damaged bytes that looked like the closing sequence: the program
        // goes on.
        recorder_.event("excused: the closing sequence came in damaged bytes");
        phase_ = *closing_in_damage_;
        closing_in_damage_.reset();
    }
    // Once the closing sequence stands, damage is no longer considered: whatever follows it is
    // reported below.
    if (phase_ != Phase::closed && damaged_unit(unit)) return;
    if (phase_ == Phase::closed) {
        recorder_.event("after-closing " + hex(unit.bytes));
        recorder_.violation("bytes after the closing sequence: " +
                            hex(unit.bytes.data(), std::min<std::size_t>(unit.bytes.size(), 16)));
        return;
    }
    if (!unit.complete) {
        recorder_.event("incomplete " + std::to_string(unit.bytes.size()) + " bytes");
        recorder_.violation("incomplete unit: " + std::to_string(unit.bytes.size()) + " bytes beginning " +
                            hex(unit.bytes.data(), std::min<std::size_t>(unit.bytes.size(), 8)) +
                            ", then silence");
        return;
    }
    // Only reports; the unit still goes to its handler, so later checks follow what the program is
    // doing.
    if (phase_ == Phase::waiting_for_wakeup && unit.kind != Unit::Kind::wakeup &&
        unit.kind != Unit::Kind::closing)
        recorder_.violation("received " +
                            hex(unit.bytes.data(), std::min<std::size_t>(unit.bytes.size(), 8)) +
                            " before the wake-up sequence");
    switch (unit.kind) {
    case Unit::Kind::wakeup: on_wakeup(unit); break;
    case Unit::Kind::closing: on_closing(unit); break;
    case Unit::Kind::speed_zero: on_speed_zero(); break;
    case Unit::Kind::speed_switch: on_speed_switch(unit); break;
    case Unit::Kind::speed_s: on_speed_s(); break;
    case Unit::Kind::frame: {
        // Read before on_frame(), which may itself set the flag. A request newly taken as unheard
        // thus leaves it set for the next unit, while a flag set earlier is used up by this frame.
        bool after_unheard = request_unheard_;
        on_frame(unit.frame);
        if (after_unheard) request_unheard_ = false;
        // Moved only after the frame has been handled: while answer() runs, the mark still stands
        // at the end of the previous frame, which is where the current request can have begun at
        // the earliest.
        to_camera_mark_ = line_.consumed();
        break;
    }
    case Unit::Kind::stray:
        recorder_.event("stray " + hex(unit.bytes));
        recorder_.violation("unexpected bytes " +
                            hex(unit.bytes.data(), std::min<std::size_t>(unit.bytes.size(), 16)));
        break;
    case Unit::Kind::end: break;
    }
}

// The speed the program has set on its side, as an index into the speed table; only the output
// speed is looked at.
int Session::line_speed_index() {
    termios settings = line_.slave_settings();
    return speed_index_of(cfgetospeed(&settings));
}

// A pseudo-terminal carries bytes whatever speed is set, so a mismatch has to be acted out:
// greet(), on_ping() and on_request() stay silent when this is false.
bool Session::line_matches_camera() { return line_speed_index() == camera_speed_; }

// Called when the program moves on to something new. An answer still waiting for its
// acknowledgement is reported, unless it was excused when sent. Either way the wait ends, so a
// later acknowledgement counts as one with nothing to acknowledge.
void Session::settle_pending(const std::string& next) {
    if (pending_.active && !pending_.excused)
        judge(next + " before the " + pending_.what + " was acknowledged", excused_);
    pending_.active = false;
}

// Sends one answer and starts waiting for its acknowledgement. The outcome is left in the
// last_send_ fields and pending_, which the callers read straight afterwards; the next send
// overwrites them.
void Session::send(const std::string& answer, const std::vector<Frame>& frames, const std::string& what,
                   std::uint8_t seq, bool excused) {
    // Counted from 1 for each answer name, so a fault can be aimed at, say, the second answer to
    // chunk. requests_received_ is a separate count that also includes requests left unanswered.
    int occurrence = ++occurrences_[answer];
    SendResult result = sender_.send(answer, occurrence, frames);
    vanished_ = result.vanished;
    last_send_faulted_ = result.faulted;
    // Stricter than faulted: the answer was not written at all or began late, so the program may
    // have asked again without having seen it.
    last_send_unseen_ = result.faulted && (!result.written || result.began_late);
    last_send_received_when_written_ = result.received_when_written;
    // After a faulted answer the program may rightly stay silent, so a missing acknowledgement is
    // not held against it.
    pending_ = PendingAck{!result.vanished, what, seq, excused || result.faulted};
}

void Session::on_wakeup(const Unit& unit) {
    recorder_.event("wakeup");
    if (unit.bytes != wakeup_sequence)
        judge("wake-up sequence " + hex(unit.bytes) + ", expected " + hex(wakeup_sequence), excused_);
    // A repeated wake-up gets no second greeting and leaves the phase as it is, so a conversation
    // under way is not thrown back.
    if (phase_ != Phase::waiting_for_wakeup) {
        judge("a second wake-up sequence", excused_);
        return;
    }
    termios settings = line_.slave_settings();
    line_.keep_waiting();
    for (const std::string& fault : check_line_settings(settings, 0, !settings_.serve_mode))
        recorder_.violation("line settings at the wake-up: " + fault);
    // From now on the program holds the slave side; without a command to
    // watch, its hang-up is how the camera learns that it has gone.
    if (settings_.serve_mode) pty_.release_slave();
    phase_ = Phase::greeted;
    greet();
    // Started after the greeting has been sent, so the noise begins with what follows it.
    line_.start_noise();
}

// settings_.greetings chooses how much is sent: 0 nothing, 1 the greeting frame alone, 2 or more
// the greeting and the camera's acknowledgement. With fewer than 2 the program's acknowledgement
// is not demanded.
void Session::greet() {
    if (settings_.greetings == 0) return;
    if (!line_matches_camera()) {
        recorder_.event("greeting withheld: the line is not at 9600 bps");
        return;
    }
    std::vector<Frame> frames{greeting_frame(settings_.camera_seq), camera_ack_frame(settings_.camera_seq)};
    frames.resize(static_cast<std::size_t>(std::clamp(settings_.greetings, 0, 2)));
    send("greeting", frames, "greeting", 0, settings_.greetings < 2);
}

// The closing must find nothing unfinished: no answer unacknowledged, no speed attempt half done,
// no handle open. Each leftover is judged by itself, so one closing can yield several lines.
void Session::on_closing(const Unit& unit) {
    recorder_.event("closing");
    if (unit.bytes != closing_sequence)
        judge("closing sequence " + hex(unit.bytes) + ", expected " + hex(closing_sequence), excused_);
    settle_pending("closing sequence");
    if (attempt_.step > 0 && attempt_.step < 4)
        judge("closing sequence inside the speed attempt at index " + std::to_string(attempt_.index),
              excused_);
    // A clouded handle is excused, because the program may never have learnt of it or may have
    // released it in a request that was lost.
    for (const auto& [key, object] : open_)
        judge("closing sequence while handle " + handle_text(handle_bytes(key)) + " (" + object.path +
                  ") is still open",
              excused_ || clouded(key));
    // Keeps the phase to return to, in case these bytes were damage and not a real closing. If
    // another unit comes, dispatch() restores it; if none does, the closing stands.
    if (excused_) closing_in_damage_ = phase_;
    phase_ = Phase::closed;
}

// Opens a speed attempt. attempt_.step counts its stages: 1 after byte 00, 2 after the switch
// command, 3 after byte 53, 4 after the ping. Steps 1 to 3 therefore mean an attempt left
// unfinished.
void Session::on_speed_zero() {
    recorder_.event("speed-byte 00");
    if (phase_ == Phase::requests) recorder_.violation("speed byte 00 after the requests began");
    settle_pending("speed attempt");
    if (ping_acknowledged_)
        recorder_.violation("a speed attempt after the camera's ping answer was acknowledged");
    if (attempt_.step > 0 && attempt_.step < 4)
        judge("speed attempt left incomplete before a new byte 00", excused_);
    phase_ = Phase::negotiating;
    // No index is known until the switch command arrives; -1 marks that.
    attempt_ = Attempt{1, -1};
}

void Session::on_speed_switch(const Unit& unit) {
    int index = unit.bytes[1];
    recorder_.event("speed " + std::to_string(index));
    if (attempt_.step != 1)
        judge("speed switch command " + hex(unit.bytes) + " without the byte 00 before it", excused_);
    if (index >= speed_count) {
        // After an unanswered attempt the program must step down by exactly one: index 3 without
        // an answer calls for index 2. The first attempt may start anywhere, and after an answer
        // that was itself faulty or deliberately wrong any index is accepted.
        judge("speed switch to index " + std::to_string(index) + ", which does not exist", excused_);
    } else if (last_attempt_index_ && !last_attempt_answered_ && !last_attempt_excused_ &&
               index != *last_attempt_index_ - 1) {
        judge("speed attempt at index " + std::to_string(index) + " after the unanswered attempt at index " +
                  std::to_string(*last_attempt_index_) + ", expected index " +
                  std::to_string(*last_attempt_index_ - 1),
              excused_);
    }
    // The camera follows only to a speed it is set to support. Otherwise it stays where it was,
    // the speeds differ, and the ping that follows goes unanswered. The range test must come first
    // because it guards the array access.
    if (index < speed_count && settings_.speeds[static_cast<std::size_t>(index)]) camera_speed_ = index;
    recorder_.event("camera-speed " + std::to_string(bits_per_second(camera_speed_)));
    attempt_ = Attempt{2, index};
}

void Session::on_speed_s() {
    recorder_.event("speed-byte 53");
    if (attempt_.step != 2) {
        judge("byte 53 without a speed switch command before it", excused_);
        // Moves on as if the switch had come, so that the ping after it is not reported a second
        // time for the same slip.
        attempt_.step = 3;
        return;
    }
    // By this byte the program must have changed its own line to the new speed. An index outside
    // the table has no settings to compare with and was already judged at the switch.
    if (attempt_.index < speed_count) {
        for (const std::string& fault :
             check_line_settings(line_.slave_settings(), attempt_.index, !settings_.serve_mode))
            recorder_.violation("line settings after the switch to index " + std::to_string(attempt_.index) +
                                ": " + fault);
    }
    attempt_.step = 3;
}

// Acknowledgements and messages are all the program may send; a frame of another type is reported
// and gets no answer. A message with an unknown command has an empty kind, which compares unequal
// to ping and so goes to on_request().
void Session::on_frame(const Frame& frame) {
    if (frame[2] == type_ack) {
        on_ack(frame);
        return;
    }
    if (frame[2] != type_message) {
        recorder_.event("frame type=" + hex(&frame[2], 1));
        recorder_.violation("frame of type " + hex(&frame[2], 1) +
                            " from the program: " + hex(frame.data(), 21));
        return;
    }
    Request request = check_request(frame);
    if (request.kind == RequestKind::ping)
        on_ping(request);
    else
        on_request(request);
}

void Session::on_ack(const Frame& frame) {
    recorder_.event("ack seq=" + seq_text(frame[1]));
    if (!pending_.active) {
        judge("acknowledgement frame seq=" + seq_text(frame[1]) + " with nothing to acknowledge", excused_);
        return;
    }
    // Differences are reported, but the frame still counts as the acknowledgement, so the
    // conversation moves on.
    for (const std::string& fault : check_program_ack(frame, pending_.seq))
        judge("acknowledgement of the " + pending_.what + ": " + fault, excused_);
    // Acknowledging a faulted or deliberately wrong answer does not settle the speed, so a further
    // attempt stays allowed.
    if (pending_.what == "ping answer" && !pending_.excused) ping_acknowledged_ = true;
    if (pending_.what == "greeting") phase_ = Phase::negotiating;
    pending_.active = false;
}

// Ends a speed attempt. The ping is answered only if both sides are at the same speed, and the
// outcome is kept in the last_attempt_ fields for judging the next switch command or the first
// request.
void Session::on_ping(const Request& request) {
    recorder_.event("ping");
    for (const std::string& fault : request.faults) recorder_.violation("ping: " + fault);
    settle_pending("ping");
    if (attempt_.step != 3) judge("ping outside a speed attempt (00, 42 i, 53, ping)", excused_);
    last_attempt_index_ = attempt_.index;
    // Holds until the send below says otherwise; the early return for differing speeds relies on
    // it.
    last_attempt_answered_ = false;
    last_attempt_excused_ = false;
    attempt_.step = 4;
    if (!line_matches_camera()) {
        recorder_.event("ping unanswered: line at " + std::to_string(bits_per_second(line_speed_index())) +
                        " bps, camera at " + std::to_string(bits_per_second(camera_speed_)) + " bps");
        return;
    }
    std::vector<Frame> frames{ping_answer_frame(settings_.camera_seq, settings_.ping_byte9),
                              camera_ack_frame(settings_.camera_seq)};
    bool wrong_answer = settings_.ping_byte9 != 0x09;
    send("ping", frames, "ping answer", settings_.camera_seq, wrong_answer);
    // send() has just filled pending_: excused there means that the answer was faulted or carried
    // a wrong byte 9, so it does not count as a proper answer.
    last_attempt_answered_ = !pending_.excused;
    last_attempt_excused_ = pending_.excused;
}

// Judges a request against the phase, has answer() build the reply, sends it, then notes what a
// faulted send leaves in doubt. The order matters: excused_ must be complete before
// settle_pending() uses it, and the handle bookkeeping at the end depends on the results of
// send().
void Session::on_request(const Request& request) {
    std::string name = request.kind ? request_name(*request.kind) : "unknown";
    std::string title = "request " + name + " seq=" + seq_text(request.seq);
    if (phase_ == Phase::greeted || phase_ == Phase::waiting_for_wakeup) {
        judge(title + " before the speed negotiation", excused_);
    } else if (phase_ == Phase::negotiating) {
        if (attempt_.step > 0 && attempt_.step < 4) judge(title + " inside a speed attempt", excused_);
        // Requests may begin without an acknowledged ping only once the attempts have gone down to
        // index 0: after an unanswered attempt at index 2, indices 1 and 0 must still be tried.
        if (!ping_acknowledged_ && !last_attempt_excused_ && last_attempt_index_ && *last_attempt_index_ > 0)
            judge(title + " after the unanswered attempt at index " + std::to_string(*last_attempt_index_) +
                      ", expected attempts down to index 0",
                  excused_);
    }
    // After a damaged answer the program repeats its unit; whether it counts
    // the request it lost the answer to in its message sequence is its own.
    bool after_damage = answer_damaged_;
    answer_damaged_ = false;
    excused_ = excused_ || after_damage;
    settle_pending(title);
    phase_ = Phase::requests;
    for (const std::string& fault : request.faults) recorder_.violation(title + ": " + fault);
    // Without a known command there is no answer to build. The sequence is left unchecked too, so
    // last_seq_ keeps the number of the last request it knew.
    if (!request.kind) {
        recorder_.event(title);
        return;
    }
    // The count goes up for each request of this name, including those then taken as unheard, so a
    // plan can pick out the second one.
    if (plan_.unheard(name, ++requests_received_[name])) {
        take_as_unheard(title, name);
        return;
    }

    if (!line_matches_camera()) {
        // The request goes unanswered but its number is still noted; otherwise the next request
        // would be judged against an old one.
        check_sequence(request, nullptr);
        recorder_.event(title + " unanswered: the line is not at the camera's speed");
        return;
    }
    std::string details;
    std::vector<Frame> frames = answer(request, details);
    recorder_.event(title + details);
    // The camera's acknowledgement closes the answer and goes out in the same send, so a fault
    // plan sees both as one answer.
    frames.push_back(camera_ack_frame(settings_.camera_seq));
    send(name, frames, "answer to " + name + " seq=" + seq_text(request.seq), request.seq, false);
    bool opens = *request.kind == RequestKind::namefordir || *request.kind == RequestKind::nameforfile;
    if (opens && !vanished_) {
        // answer() has just counted the handle, so the newest one is base plus count minus 1: with
        // base 5 and three handles issued, it is 7.
        auto it = open_.find(key_of(settings_.handle_base) + handles_issued_ - 1);
        // Taken as the answer began to go out, not after it: a program that
        // reads the answer at once may have written its next request before
        // the camera looks again.
        if (it != open_.end()) it->second.known_from = last_send_received_when_written_;
    }
    if (!last_send_faulted_) return;
    // A chunk the program never saw may be asked for again, so the length checks on this object
    // become excusable.
    if (*request.kind == RequestKind::chunk && last_send_unseen_) {
        auto it = open_.find(key_of(request.handle));
        if (it != open_.end()) it->second.chunk_unseen = true;
    }
    // The program may not have learnt the handle this answer gave out, or
    // that it released the one it names.
    answer_damaged_ = true;
    if (takes_handle(*request.kind)) clouded_.insert(key_of(request.handle));
    if (*request.kind == RequestKind::namefordir || *request.kind == RequestKind::nameforfile)
        clouded_.insert(key_of(settings_.handle_base) + handles_issued_ - 1);
}

// As a request that arrived damaged: never answered, and what the program
// does next is judged as after damaged bytes.
void Session::take_as_unheard(const std::string& title, const std::string& name) {
    recorder_.event("fault " + name + "#" + std::to_string(requests_received_[name]) + "/request unheard");
    recorder_.event(title + " unheard");
    // Excuses what follows until dispatch() has handled the next frame.
    request_unheard_ = true;
    request_lost_ = true;
    for (const auto& entry : open_) clouded_.insert(entry.first);
}

// Each request takes the last number plus one, wrapping from 255 to 0. Chunks differ: all chunks
// of one object repeat the number of its first. If that was 7, each later chunk must carry 7, and
// the request after them 8. The kind must be known, as it is dereferenced for the message.
void Session::check_sequence(const Request& request, const OpenObject* object) {
    std::uint8_t expected = static_cast<std::uint8_t>(last_seq_ + 1);
    if (request.kind == RequestKind::chunk && object && object->chunk_seq) expected = *object->chunk_seq;
    if (request.seq != expected)
        judge("request " + std::string(request_name(*request.kind)) + ": message sequence " +
                  seq_text(request.seq) + ", expected " + seq_text(expected),
              excused_ || request_lost_);
    request_lost_ = false;
    // Takes the number received, not the one expected, so that one slip is reported once and not
    // again at each later request.
    last_seq_ = request.seq;
}

// Numbers run on and are not given back on release. issued_ keeps them too, which lets
// object_for() tell a released handle from one never given out.
Handle Session::issue_handle() {
    Handle handle = handle_bytes(key_of(settings_.handle_base) + handles_issued_++);
    issued_.insert(key_of(handle));
    return handle;
}

// Finds the open object a request names, or reports why there is none and returns null; answer()
// then still replies, with empty contents. The pointer leads into open_, so it must not be used
// once its entry is erased.
Session::OpenObject* Session::object_for(const Request& request, bool want_folder) {
    std::string title = std::string(request_name(*request.kind)) + " seq=" + seq_text(request.seq);
    std::uint32_t key = key_of(request.handle);
    if (!issued_.count(key)) {
        recorder_.violation(title + ": handle " + handle_text(request.handle) + " was never given out");
        return nullptr;
    }
    auto it = open_.find(key);
    if (it == open_.end()) {
        // Excusable, as the program repeats a release when the answer to it was damaged.
        judge(title + ": handle " + handle_text(request.handle) + " was already released", clouded(key));
        return nullptr;
    }
    if (it->second.is_folder != want_folder) {
        recorder_.violation(title + ": handle " + handle_text(request.handle) + " belongs to a " +
                            (it->second.is_folder ? "folder" : "file"));
        return nullptr;
    }
    return &it->second;
}

// Builds the frames for a request, without the closing acknowledgement that on_request() adds, and
// updates the open objects on the way. What it appends to details ends up on the request's event
// line.
std::vector<Frame> Session::answer(const Request& request, std::string& details) {
    RequestKind kind = *request.kind;
    Echo echo{command_of(kind), flags_of(kind), request.seq};
    std::uint8_t cam = settings_.camera_seq;
    std::string title = std::string(request_name(kind)) + " seq=" + seq_text(request.seq);
    const Handle zero{};

    if (kind == RequestKind::unknown1 || kind == RequestKind::getdisk || kind == RequestKind::usedisk) {
        check_sequence(request, nullptr);
        static const char identity[] = "MIRVALE SIMULATED CAMERA";
        // sizeof counts the terminating zero as well, so the 24 characters of the identity go out
        // as 25 bytes.
        Bytes extra = kind == RequestKind::unknown1  ? Bytes(identity, identity + sizeof identity)
                      : kind == RequestKind::getdisk ? Bytes(disk_name, disk_name + sizeof disk_name)
                                                     : Bytes{};
        return {reply_frame(cam, echo, zero, extra)};
    }

    if (kind == RequestKind::namefordir || kind == RequestKind::nameforfile) {
        check_sequence(request, nullptr);
        // The program should release one handle before asking for the next. The last excuse covers
        // a request already under way: with the mark at 1000 and known_from at 1300, bytes after
        // the previous frame had arrived before the answer went out, so the program could not yet
        // know the handle.
        for (const auto& [key, object] : open_)
            judge(title + " while handle " + handle_text(handle_bytes(key)) + " (" + object.path +
                      ") is still open",
                  excused_ || clouded(key) || to_camera_mark_ < object.known_from);
        bool folder = kind == RequestKind::namefordir;
        Lookup found = folder ? find_folder(disk_, request.path) : find_file(disk_, request.path);
        // A path that is not found gets a handle all the same. Its object has neither folder nor
        // file, and later requests see an empty listing or a size of 0.
        Handle handle = issue_handle();
        OpenObject object;
        object.is_folder = folder;
        object.folder = found.folder;
        object.file = found.file;
        object.path = request.path;
        open_[key_of(handle)] = object;
        details = " path=" + request.path + " handle=" + handle_text(handle);
        if (!found.folder && !found.file) details += " not-found";
        if (found.by_prefix) details += " by-prefix";
        return {reply_frame(cam, echo, handle)};
    }

    bool folder_request =
        kind == RequestKind::prepdirdl || kind == RequestKind::dirdl || kind == RequestKind::forgetd;
    // Must come before check_sequence(), which needs the object to know the number its chunks
    // repeat.
    OpenObject* object = object_for(request, folder_request);
    check_sequence(request, object);
    details = " handle=" + handle_text(request.handle);

    switch (kind) {
    case RequestKind::prepdirdl: {
        if (object) object->prepared = true;
        // Built in the same way as for dirdl, so the size announced here is the size of the
        // listing sent there.
        Bytes listing = object && object->folder ? listing_of(*object->folder) : build_listing({}, {});
        return {reply_frame(cam, echo, le32(static_cast<std::int64_t>(listing.size())))};
    }
    case RequestKind::prepfdl: {
        // The size the disk reports, which need not be the length of the content. The chunk checks
        // hold the program to this number, while the data sent comes from the content.
        std::int32_t size = object && object->file ? object->file->reported_size : 0;
        if (object) object->prepared = true;
        details += " size=" + std::to_string(size);
        return {reply_frame(cam, echo, le32(size))};
    }
    case RequestKind::dirdl: {
        if (object && !object->prepared) recorder_.violation(title + ": listing requested before prepdirdl");
        Bytes listing = object && object->folder ? listing_of(*object->folder) : build_listing({}, {});
        std::vector<Frame> frames = listing_frames(cam, echo, listing, settings_.listing_body);
        details += " bytes=" + std::to_string(listing.size()) + " frames=" + std::to_string(frames.size());
        return frames;
    }
    case RequestKind::forgetd:
    case RequestKind::forgetf:
        // From here on object points to nothing. The reply goes out even if the handle was
        // unknown, and the entry in issued_ stays.
        if (object) open_.erase(key_of(request.handle));
        return {reply_frame(cam, echo, zero)};
    case RequestKind::chunk: {
        details += " length=" + std::to_string(request.chunk_length);
        Bytes data;
        ChunkInfo info;
        info.handle = request.handle;
        if (object) {
            if (!object->prepared) recorder_.violation(title + ": chunk requested before prepfdl");
            std::int32_t reported = object->file ? object->file->reported_size : 0;
            // Two counts run side by side: requested is what the program asked for, position is
            // how far the content has been sent. They part when the reported size and the content
            // differ.
            long long outstanding = static_cast<long long>(reported) - object->requested;
            if (reported <= 0) {
                recorder_.violation(title + ": chunk requested of a file whose size is " +
                                    std::to_string(reported));
            } else if (outstanding <= 0) {
                judge(title + ": chunk requested after all " + std::to_string(reported) +
                          " bytes were asked for",
                      object->chunk_unseen);
            } else {
                // A file of 10000 bytes must be asked for as 9308 and then 692; a third chunk
                // finds nothing outstanding and falls into the branch above.
                long long wanted = std::min<long long>(outstanding, largest_chunk);
                if (request.chunk_length != wanted)
                    judge(title + ": chunk length " + std::to_string(request.chunk_length) + ", expected " +
                              std::to_string(wanted),
                          object->chunk_unseen);
            }
            // Adds what was asked for, even if it was wrong: after 5000 of 10000 the next expected
            // length is 5000, not the remainder of an ideal run.
            object->requested += request.chunk_length;
            if (!object->chunk_seq) object->chunk_seq = request.seq;
            const Bytes empty;
            const Bytes& content = object->file ? object->file->content : empty;
            // Both limits keep the copy inside the content. With 100 bytes of content, a first
            // chunk of 9308 yields 100 bytes and the next one starts at 100 and yields none.
            std::size_t start = std::min<std::size_t>(object->position, content.size());
            std::size_t count = std::min<std::size_t>(request.chunk_length, content.size() - start);
            data.assign(content.begin() + static_cast<long>(start),
                        content.begin() + static_cast<long>(start + count));
            info.position = static_cast<std::uint32_t>(start);
            info.file_length = static_cast<std::uint32_t>(content.size());
            info.indicator = object->file ? object->file->indicator : 0;
            object->position = static_cast<std::uint32_t>(start + count);
        }
        std::vector<Frame> frames = chunk_frames(cam, echo, info, data, settings_.chunk_body);
        details += " sent=" + std::to_string(data.size()) + " frames=" + std::to_string(frames.size());
        return frames;
    }
    default: return {reply_frame(cam, echo, zero)};
    }
}

// The last judgement of a run. If the camera itself vanished, the program had no chance to close
// properly, so nothing is held against it. A run in which nothing arrived is an event, not a
// violation.
void Session::finish() {
    if (vanished_) return;
    if (!received_anything_)
        recorder_.event("nothing received");
    else if (phase_ != Phase::closed)
        judge("the line ended without the closing sequence", damage_to_camera() || excused_);
}

}  // namespace camera
