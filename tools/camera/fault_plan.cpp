// SPDX-License-Identifier: MIT

#include "tools/camera/fault_plan.h"

#include <set>
#include <stdexcept>

#include "tools/camera/bytes.h"

namespace camera {
namespace {

// Parses faults written as WHERE:WHAT and keeps them in a plan that is asked, frame by frame or
// request by request, which of them apply. parse_fault splits the text at its first colon;
// parse_where fills in answer, occurrence and frame, parse_what the kind and its value, and
// whatever they reject leaves through refuse as std::invalid_argument quoting the whole fault. A
// lookup in FaultPlan also marks what it matched, so unused is meaningful only after the run.
const std::set<std::string>& answer_names() {
    static const std::set<std::string> names{"greeting",   "ping",        "unknown1",  "getdisk", "usedisk",
                                             "namefordir", "nameforfile", "prepdirdl", "prepfdl", "dirdl",
                                             "forgetd",    "forgetf",     "chunk"};
    return names;
}

// Declared noreturn because the callers go on without a check of their own: whatever follows a
// refuse can take the input as valid.
[[noreturn]] void refuse(const std::string& text, const std::string& why) {
    throw std::invalid_argument("fault '" + text + "': " + why);
}

int parse_count(const std::string& text, const std::string& part, long long low, long long high) {
    long long value = 0;
    try {
        value = parse_integer(part);
    } catch (const std::invalid_argument&) {
        refuse(text, "'" + part + "' is not a number");
    }
    // The range is checked while the value is still a long long, so narrowing it to int below
    // cannot change it.
    if (value < low || value > high) refuse(text, "'" + part + "' is out of range");
    return static_cast<int>(value);
}

// "ping1#2" -> answer ping, frame 0, occurrence 2; "dirdl#3/last" and so on.
void parse_where(const std::string& text, const std::string& where, Fault& fault) {
    std::string head = where;
    std::string frame_part;
    std::size_t slash = where.find('/');
    if (slash != std::string::npos) {
        head = where.substr(0, slash);
        frame_part = where.substr(slash + 1);
    }
    std::size_t hash = head.find('#');
    std::string name = head.substr(0, hash);
    if (hash != std::string::npos) {
        std::string occurrence = head.substr(hash + 1);
        fault.occurrence = occurrence == "*" ? every_occurrence : parse_count(text, occurrence, 1, 1 << 30);
    }
    // Without a slash only the four short names are accepted. They count from 1 but frames count
    // from 0, so ping2 becomes answer ping, frame 1.
    if (frame_part.empty() && slash == std::string::npos) {
        if (name == "greeting1" || name == "greeting2" || name == "ping1" || name == "ping2") {
            fault.answer = name.substr(0, name.size() - 1);
            fault.frame = name.back() - '1';
            if (fault.answer == "greeting" && hash != std::string::npos)
                refuse(text, "the greeting happens once");
            return;
        }
        refuse(text, "WHERE must be greeting1, greeting2, ping1, ping2 or ANSWER[#K]/FRAME");
    }
    // The long form wants the bare answer name: ping/0 is accepted, ping1/0 is refused.
    if (!answer_names().count(name)) refuse(text, "unknown answer '" + name + "'");
    fault.answer = name;
    if (frame_part == "request" && (name == "greeting" || name == "ping"))
        refuse(text, "only a request can be unheard");
    // The word last is stored as a marker, since the number of frames is known only when
    // faults_for is called.
    fault.frame = frame_part == "last"      ? last_frame
                  : frame_part == "request" ? request_frame
                                            : parse_count(text, frame_part, 0, 1 << 20);
}

void parse_what(const std::string& text, const std::string& what, Fault& fault) {
    std::string name = what;
    std::string argument;
    std::size_t equals = what.find('=');
    if (equals != std::string::npos) {
        name = what.substr(0, equals);
        argument = what.substr(equals + 1);
    }
    struct Simple {
        const char* name;
        FaultKind kind;
    };
    static const Simple simple[] = {
        {"drop", FaultKind::drop},       {"late", FaultKind::late},       {"bytes", FaultKind::bytes},
        {"glue", FaultKind::glue},       {"crc", FaultKind::crc},         {"marker", FaultKind::marker},
        {"more", FaultKind::more},       {"fewer", FaultKind::fewer},     {"vanish", FaultKind::vanish},
        {"top-bit", FaultKind::top_bit}, {"unheard", FaultKind::unheard}, {"silent", FaultKind::silent}};
    for (const Simple& s : simple) {
        if (name == s.name) {
            // Tests for the equals sign, not for a value, so "drop=" is refused as well.
            if (equals != std::string::npos) refuse(text, name + " takes no value");
            fault.kind = s.kind;
            return;
        }
    }
    if (equals == std::string::npos || argument.empty())
        refuse(text, "unknown or incomplete WHAT '" + what + "'");
    if (name == "delay") {
        fault.kind = FaultKind::delay;
        fault.value = parse_count(text, argument, 0, 600000);
    } else if (name == "cut") {
        fault.kind = FaultKind::cut;
        // The upper limit leaves off at least one byte of a full frame; 0 sends none of it.
        fault.value = parse_count(text, argument, 0, frame_size - 1);
    } else if (name == "flip") {
        fault.kind = FaultKind::flip;
        // Bits are numbered across the whole frame, and this limit keeps the byte index value / 8
        // inside it when the flip is applied.
        fault.value = parse_count(text, argument, 0, 8 * frame_size - 1);
    } else if (name == "body") {
        fault.kind = FaultKind::body;
        fault.value = parse_count(text, argument, 0, 0xFFFF);
    } else if (name == "type") {
        fault.kind = FaultKind::type;
        fault.value = parse_count(text, argument, 0, 0xFF);
    } else if (name == "split") {
        fault.kind = FaultKind::split;
        std::size_t start = 0;
        // The test is <= so that a trailing comma is not overlooked: "10," leaves start at 3,
        // equal to the size, and the empty piece still goes to parse_count.
        while (start <= argument.size()) {
            std::size_t comma = argument.find(',', start);
            std::string piece =
                argument.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Each piece is at least 1, but their sum is not checked here; the sender clips it to
            // the frame's length.
            fault.pieces.push_back(parse_count(text, piece, 1, frame_size));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        refuse(text, "unknown WHAT '" + name + "'");
    }
}

}  // namespace

Fault parse_fault(const std::string& text) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) refuse(text, "expected WHERE:WHAT");
    Fault fault;
    fault.text = text;
    parse_where(text, text.substr(0, colon), fault);
    parse_what(text, text.substr(colon + 1), fault);
    // Both sides must agree, so dirdl/request:drop and dirdl/0:unheard are each refused. The test
    // needs frame and kind, hence its place after both parsers.
    if ((fault.frame == request_frame) != (fault.kind == FaultKind::unheard))
        refuse(text, "a request takes 'unheard', and 'unheard' only a request");
    return fault;
}

// The two lists grow together: used_[i] belongs to faults_[i].
void FaultPlan::add(const Fault& fault) {
    faults_.push_back(fault);
    used_.push_back(false);
}

// Hits come back in the order they were added, which decides the result when several change the
// same bytes. The pointers lead into faults_, so they must not be kept across a later add.
std::vector<const Fault*> FaultPlan::faults_for(const std::string& answer, int occurrence, int index,
                                                int frame_count) {
    std::vector<const Fault*> hits;
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        const Fault& f = faults_[i];
        if (f.answer != answer) continue;
        if (f.occurrence != every_occurrence && f.occurrence != occurrence) continue;
        // In an answer of 5 frames, last stands for index 4.
        int frame = f.frame == last_frame ? frame_count - 1 : f.frame;
        if (frame != index) continue;
        // Marked on a match, even if another fault then keeps the frame from going out.
        used_[i] = true;
        hits.push_back(&f);
    }
    return hits;
}

bool FaultPlan::unheard(const std::string& answer, int occurrence) {
    bool hit = false;
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        const Fault& f = faults_[i];
        if (f.frame != request_frame || f.answer != answer) continue;
        if (f.occurrence != every_occurrence && f.occurrence != occurrence) continue;
        used_[i] = true;
        hit = true;
    }
    return hit;
}

std::vector<std::string> FaultPlan::unused() const {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < faults_.size(); ++i)
        if (!used_[i]) texts.push_back(faults_[i].text);
    return texts;
}

}  // namespace camera
