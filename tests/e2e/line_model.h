// SPDX-License-Identifier: MIT
// What a run of mirvale must print and write, worked out from what the
// simulated camera put on the line, for runs in which frames are lost,
// late, cut short, split or glued.
//
// Three pieces:
// - answers_on_line() cuts the camera's record (Result::sent) back into the
//   answers it gave, frame by frame, knowing which faults it was asked for:
//   a dropped frame is absent, a cut one short, a late one marked late, a
//   glued one travels with the next frame it sends.
// - Reader reads 300-byte frames from those answers as the program's frame
//   reader does: an answer can only be read once the program has written
//   what it answers; when fewer than 300 bytes can come, the read times
//   out, keeps the bytes that came at the front of the buffer and the rest
//   of the buffer as it was; a late frame comes only after such a time-out.
// - Program follows the run step by step (connection, speed negotiation,
//   the seven requests of the main sequence, a walk over a root listing
//   without sub-folders to open) and writes down the trace and the bytes it
//   must write, taking reply fields from the frames it read, as the program
//   must.
//
//     std::vector<model::Answer> answers = model::answers_on_line(r.sent, shapes, faults);
//     model::Program p(answers, "serial1");
//     p.run(4);
//     EXPECT_EQ(model::difference(r.out, p.out), "");
//     EXPECT_EQ(model::difference(r.received, p.line), "");
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"

namespace e2e::model {

constexpr std::size_t frame_bytes = 300;

inline std::string formatted(const char* pattern, int value) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline std::string timeout_message(const std::string& port) {
    return "\nTimeout expired - maybe camera isn't connected to " + port + "!!!";
}

inline unsigned byte_at(const std::string& frame, std::size_t at) {
    return static_cast<unsigned char>(frame[at]);
}

// "" when the two are equal; otherwise where they first differ, with the
// bytes around it in hexadecimal: a readable failure for 5 kB of trace.
inline std::string difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) return "";
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    std::size_t from = at < 24 ? 0 : at - 24;
    auto around = [&](const std::string& text) {
        return from < text.size() ? bytes::to_hex(text.substr(from, 48)) : std::string("(ended)");
    };
    return "lengths " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(at) + "; from byte " + std::to_string(from) +
           ":\n  actual   " + around(actual) + "\n  expected " + around(expected);
}

// ---------------------------------------------------------------- answers

// One frame of an answer as it went out: its bytes (fewer than 300 when
// cut, more when a glued frame went out with it) and whether the camera
// held it back past the program's time-out.
struct Piece {
    std::string bytes;
    bool late = false;
};
using Answer = std::vector<Piece>;

// An answer the camera gives, named as its fault labels name it
// ("greeting", "ping", "unknown1", ..., "dirdl"), its occurrence among the
// answers of that name (1-based) and its number of frames.
struct AnswerShape {
    std::string name;
    int occurrence;
    int frames;
};

// A camera fault "WHERE:WHAT" taken apart.
struct Fault {
    std::string answer;
    std::string occurrence;  // a number or "*"
    std::string frame;       // a number or "last"
    std::string what;
};

inline Fault parse_fault(const std::string& text) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("fault without ':': " + text);
    std::string where = text.substr(0, colon);
    Fault f{"", "1", "0", text.substr(colon + 1)};
    // greeting1, greeting2, ping1[#K], ping2[#K]
    for (const char* short_form : {"greeting", "ping"}) {
        std::string prefix = short_form;
        if (where.compare(0, prefix.size(), prefix) == 0 && where.size() > prefix.size() &&
            (where[prefix.size()] == '1' || where[prefix.size()] == '2')) {
            f.answer = prefix;
            f.frame = where[prefix.size()] == '1' ? "0" : "1";
            if (where.size() > prefix.size() + 2 && where[prefix.size() + 1] == '#')
                f.occurrence = where.substr(prefix.size() + 2);
            return f;
        }
    }
    // ANSWER[#K]/FRAME
    std::size_t slash = where.find('/');
    if (slash == std::string::npos) throw std::invalid_argument("fault without a frame: " + text);
    f.frame = where.substr(slash + 1);
    std::string answer = where.substr(0, slash);
    std::size_t hash = answer.find('#');
    f.answer = answer.substr(0, hash);
    if (hash != std::string::npos) f.occurrence = answer.substr(hash + 1);
    return f;
}

inline bool hits(const Fault& f, const AnswerShape& shape, int index) {
    if (f.answer != shape.name) return false;
    if (f.occurrence != "*" && std::stoi(f.occurrence) != shape.occurrence) return false;
    if (f.frame == "last") return index == shape.frames - 1;
    return std::stoi(f.frame) == index;
}

// The answers, in the order the camera gave them, cut out of `sent`.
// Throws when `sent` does not hold exactly what the shapes and faults say.
inline std::vector<Answer> answers_on_line(const std::string& sent, const std::vector<AnswerShape>& shapes,
                                           const std::vector<std::string>& fault_texts) {
    std::vector<Fault> faults;
    for (const std::string& text : fault_texts) faults.push_back(parse_fault(text));
    std::vector<Answer> answers;
    std::size_t at = 0;
    std::string held;  // glued frames waiting for the next frame sent
    for (const AnswerShape& shape : shapes) {
        Answer answer;
        for (int index = 0; index < shape.frames; ++index) {
            bool drop = false, late = false, glue = false;
            std::size_t length = frame_bytes;
            for (const Fault& f : faults) {
                if (!hits(f, shape, index)) continue;
                if (f.what == "drop")
                    drop = true;
                else if (f.what == "late")
                    late = true;
                else if (f.what == "glue")
                    glue = true;
                else if (f.what.compare(0, 4, "cut=") == 0)
                    length = std::stoul(f.what.substr(4));
                // split, bytes and short delays change only the timing within the read.
            }
            if (drop) continue;
            // The record ends early when the program had ended the run first:
            // answers it never read may be cut off or missing.  A run that
            // does read them then fails on the trace, not here.
            if (at + length > sent.size()) {
                answer.push_back(Piece{held + sent.substr(at), late});
                held.clear();
                at = sent.size();
                break;
            }
            std::string bytes = sent.substr(at, length);
            at += length;
            if (glue) {
                held += bytes;
                continue;
            }
            answer.push_back(Piece{held + bytes, late});
            held.clear();
        }
        answers.push_back(answer);
    }
    if (!held.empty()) answers.back().push_back(Piece{held, false});
    if (at != sent.size())
        throw std::runtime_error("the camera sent " + std::to_string(sent.size() - at) +
                                 " bytes more than expected");
    return answers;
}

// The answers of a run up to the end of the main sequence: two greeting
// frames (or fewer), one answer per speed attempt (2 frames, or 0 when the
// camera leaves the ping unanswered), then the seven requests, the listing
// with `listing_frames` data frames.
inline std::vector<AnswerShape> run_shapes(int greetings, const std::vector<int>& ping_frames,
                                           int listing_frames) {
    std::vector<AnswerShape> shapes{{"greeting", 1, greetings}};
    int pings = 0;
    for (int frames : ping_frames) shapes.push_back({"ping", frames ? ++pings : 0, frames});
    for (const char* name : {"unknown1", "getdisk", "usedisk", "namefordir", "prepdirdl"})
        shapes.push_back({name, 1, 2});
    shapes.push_back({"dirdl", 1, listing_frames + 1});
    shapes.push_back({"forgetd", 1, 2});
    return shapes;
}

// ---------------------------------------------------------------- reader

class Reader {
public:
    void release(const Answer& answer) {
        for (const Piece& p : answer)
            if (!p.bytes.empty()) waiting_.push_back(p);
    }

    // Reads one frame into `buffer` (300 bytes): 300, or 0 after a time-out.
    int read(std::string& buffer) {
        std::size_t got = 0;
        while (got < frame_bytes) {
            if (waiting_.empty() || waiting_.front().late) {
                if (!waiting_.empty()) waiting_.front().late = false;  // it comes after the time-out
                return 0;
            }
            Piece& p = waiting_.front();
            std::size_t take = std::min(p.bytes.size(), frame_bytes - got);
            buffer.replace(got, take, p.bytes, 0, take);
            got += take;
            p.bytes.erase(0, take);
            if (p.bytes.empty()) waiting_.pop_front();
        }
        return static_cast<int>(got);
    }

    // Discards what has arrived (not what is still held back).
    void clear_input() {
        while (!waiting_.empty() && !waiting_.front().late) waiting_.pop_front();
    }

private:
    std::deque<Piece> waiting_;
};

// ---------------------------------------------------------------- program

// The program's own line when a ping answer fails its tests (its wording;
// the protocol leaves it open).
constexpr char improper_ping_answer[] = "\nNo proper answer to the ping at this speed";

constexpr char help_text[] =
    "\n 1-st argument (speed) must be 0 (for 9600), 1 (for 19200),  2 (for 38400), 3 (for 57600), 4 (for "
    "115200) "
    "bps\n2-nd argument must be port number in range 1-4\n";

class Program {
public:
    Program(std::vector<Answer> answers, std::string port)
        : answers_(answers.begin(), answers.end()), port_(port) {}

    std::string out;   // standard output
    std::string line;  // what the program writes to the port
    int exit_status = 0;

    // A run whose port opens: connection, negotiation from `start_index`,
    // main sequence, walk, end.
    void run(int start_index) {
        out += port_;
        if (!connect()) {
            out += "\nSorry - cannot connect!";
            write(bytes::closing());
            exit_status = 255;
            return;
        }
        negotiate(start_index);
        main_sequence();
        walk();
        write(bytes::closing());
        exit_status = 0;
    }

private:
    std::deque<Answer> answers_;
    std::string port_;
    Reader reader_;
    std::string raw_ = std::string(frame_bytes, '\0');
    std::string greeting_ = std::string(frame_bytes, '\0');
    std::string dirent_ = std::string(30000, '\0');
    int dirent_length_ = 0;
    std::uint8_t count_ = 0;
    std::string handle_ = std::string(4, '\0');
    int n_ = 0, total_ = 0;

    void write(const std::string& bytes) { line += bytes; }

    // A frame that the camera answers: written from raw_data.
    void write_answered(const std::string& frame) {
        raw_ = frame;
        write(frame);
        if (answers_.empty()) throw std::runtime_error("the program writes more than the camera answered");
        reader_.release(answers_.front());
        answers_.pop_front();
    }

    void ack() {
        raw_ = bytes::program_ack(count_);
        write(raw_);
    }

    int read(std::string& buffer) {
        int got = reader_.read(buffer);
        if (got == 0) out += timeout_message(port_);
        return got;
    }
    int read() { return read(raw_); }
    void dump() { out += raw_; }

    bool connect() {
        line += bytes::wakeup();
        reader_.release(answers_.front());
        answers_.pop_front();
        if (read(greeting_) == 0) return false;
        out += "\nRead BSerial  n=300\n" + greeting_;
        if (read(greeting_) == 0) return false;
        ack();
        return true;
    }

    void negotiate(int start_index) {
        std::uint8_t saved = count_;
        for (int i = start_index; i >= 0; --i)
            if (attempt(i)) break;
        count_ = saved;
    }

    bool attempt(int index) {
        out += formatted("\nTrying speed %d", index);
        write(bytes::from_hex("00 42") + std::string(1, static_cast<char>(index)) + bytes::from_hex("53"));
        out += "\nPinging speed ";
        // Nothing waiting before the ping goes out can answer it: what came
        // late from the attempt above is dropped.
        reader_.clear_input();
        write_answered(bytes::ping());
        if (read() == 0) return false;
        if (byte_at(raw_, 9) != 0x09) return improper();
        if (read() == 0) return false;
        if (byte_at(raw_, 2) != 0x03) return improper();
        count_ = static_cast<std::uint8_t>(raw_[1]);
        out += formatted("\nPing count = %d", count_);
        ack();
        return true;
    }

    bool improper() {
        out += improper_ping_answer;
        reader_.clear_input();
        return false;
    }

    // The reply pair's count lines share this: the first frame's result,
    // then the step total.
    void first(const char* count_line) { out += formatted(count_line, n_); }
    void second(const char* count_line) { out += formatted(count_line, total_); }

    void main_sequence() {
        out += "\nSendUnknown";
        write_answered(bytes::unknown1(++count_));
        n_ = read();
        out += raw_.substr(0, static_cast<std::size_t>(n_));
        first("\nUnknown  n=%d\n");
        total_ = n_ + read();
        dump();
        second("\nUnknown  n=%d\n");
        ack();

        out += "\nSendGetdisk";
        write_answered(bytes::getdisk(++count_));
        reply_frame_dumped("\nGetDisk  n=%d\n", false);

        out += "\nSendUsedisk";
        write_answered(bytes::usedisk(++count_));
        reply_frame_dumped("\nUsedisk  n=%d\n", false);

        write_answered(bytes::namefordir(++count_, bytes::root_path));
        out += "\nSendREMOVABLE_1:\\DC97";
        n_ = read();
        dump();
        handle_ = raw_.substr(25, 4);
        out += "\nsectors =";
        for (char b : handle_) out += formatted(" %d", static_cast<signed char>(b));
        first("\nRemovable  n=%d\n");
        total_ = n_ + read();
        dump();
        second("\nRemovable  n=%d\n");
        ack();

        out += "\nSendprepdir";
        write_answered(bytes::prepdirdl(++count_, handle_));
        reply_frame_dumped("\nPrepdir  n=%d\n", true);

        out += "\nSenddirdl";
        write_answered(bytes::dirdl(++count_, handle_));
        out += "\nGetting dir";
        out += formatted("\nDirData  n=%d\n", total_);
        dirent_length_ = getdir(dirent_);
        out += "\nGot dir";
        ack();

        out += "\nSendforgetd";
        write_answered(bytes::forgetd(++count_, handle_));
        reply_frame_dumped("\nForget n=%d", false);
    }

    // Steps 2, 3, 5 and 7: the reply frame is dumped, the acknowledgement
    // frame only where `both_dumped`.
    void reply_frame_dumped(const char* count_line, bool both_dumped) {
        n_ = read();
        dump();
        first(count_line);
        total_ = n_ + read();
        if (both_dumped) dump();
        second(count_line);
        ack();
    }

    static int body_length(const std::string& frame) {
        int length = static_cast<int>(byte_at(frame, 3) | ((byte_at(frame, 4) & 0x7F) << 8));
        return length > 292 ? 292 : length;
    }

    // Copies `size` bytes of raw_data from `from` to the listing at `at`,
    // nothing past the listing's end.
    int store(std::string& listing, int at, int from, int size) {
        if (size <= 0 || at >= static_cast<int>(listing.size())) return 0;
        size = std::min(size, static_cast<int>(listing.size()) - at);
        listing.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(size), raw_,
                        static_cast<std::size_t>(from), static_cast<std::size_t>(size));
        return size;
    }

    void length_line(int collected) {
        out +=
            formatted("\nlen = %d", collected) + formatted(" packet= %d", static_cast<int>(byte_at(raw_, 0)));
    }

    // Every read is dumped; a time-out ends the transfer with what came.
    int getdir(std::string& listing) {
        int n = read();
        dump();
        if (n == 0) return 0;
        int collected = store(listing, 0, 25, body_length(raw_) - 20);
        n = read();
        dump();
        if (n == 0) return collected;
        length_line(collected);
        while (byte_at(raw_, 2) != 0x03) {
            collected += store(listing, collected, 5, body_length(raw_));
            length_line(collected);
            n = read();
            dump();
            if (n == 0) return collected;
        }
        return collected;
    }

    // The walk over a root listing with nothing to open: entries whose
    // folder path lacks "CTG_" get their line, deleted entries and entries
    // past what arrived none.
    void walk() {
        int entries = static_cast<int>(byte_at(dirent_, 0));
        out += formatted("\ndirent = %d", entries - 2);
        for (int i = 2; i < entries; ++i) {
            std::size_t at = static_cast<std::size_t>(21 * i + 11);
            if (at >= static_cast<std::size_t>(dirent_length_)) continue;
            std::string name = dirent_.substr(at, static_cast<std::size_t>(dirent_length_) - at);
            name = name.substr(0, name.find('\0'));
            if (!name.empty() && byte_at(name, 0) == 0xE5) continue;
            std::string path = std::string(bytes::root_path) + "\\" + name.substr(0, 12);
            out += "\n dir " + path + formatted(" %d", i);
            if (path.find("CTG_") != std::string::npos)
                throw std::runtime_error("the model does not walk into folders: " + path);
        }
    }
};

}  // namespace e2e::model
