// SPDX-License-Identifier: MIT
// What a run of mirvale must print and put on the line, built step by step
// by the test that knows which folders and files the walk visits.
//
// The trace dumps camera frames unchanged, so the expected text takes them
// from the camera's own record (Result::sent), one frame after another in
// the order the camera sent them; everything else (the trace lines, the
// requests, their sequence values and chunk lengths, the file names) is
// written here by the rules of the protocol and of the trace.
//
//     e2e::expect::Trace t(r.sent);
//     t.connect();
//     t.main_sequence();
//     t.dirent(3);
//     t.dir(folder, 2);
//     t.folder(folder, 3);
//     t.filename(file);
//     t.file(file, 1000, "aut_20010909-014640.jpg");
//     t.end();
//     e2e::expect::same_text(r.out, t.out);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"
#include "tests/e2e/e2e_harness.h"

namespace e2e::expect {

constexpr int frame_bytes = 300;
constexpr std::uint32_t chunk_size = 9308;
constexpr char timeout_line[] = "\nTimeout expired - maybe camera isn't connected to serial1!!!";

inline std::string format(const char* pattern, int value) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline std::string format(const char* pattern, const std::string& text_argument, int value) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, text_argument.c_str(), value);
    return text;
}

inline int body_length(const std::string& frame) {
    return static_cast<unsigned char>(frame[3]) | ((static_cast<unsigned char>(frame[4]) & 0x7F) << 8);
}

inline bool is_ack(const std::string& frame) { return static_cast<unsigned char>(frame[2]) == 3; }

// The chunk lengths a file of `size` bytes is asked for in.
inline std::vector<std::uint32_t> chunk_lengths(std::uint32_t size) {
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t left = size; left > 0; left -= lengths.back())
        lengths.push_back(left < chunk_size ? left : chunk_size);
    return lengths;
}

// Printable rendering of a stretch of bytes, for failure messages.
inline std::string printable(const std::string& bytes, std::size_t from, std::size_t length) {
    std::string text;
    for (std::size_t i = from; i < bytes.size() && i < from + length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n')
            text += "\\n";
        else if (c >= 0x20 && c < 0x7F)
            text += static_cast<char>(c);
        else
            text += format("\\x%02X", c);
    }
    return text;
}

// Where two texts part, with some context of each.
inline std::string first_difference(const std::string& actual, const std::string& expected) {
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    std::size_t from = at < 60 ? 0 : at - 60;
    return "first difference at byte " + std::to_string(at) + " (actual " + std::to_string(actual.size()) +
           " bytes, expected " + std::to_string(expected.size()) + ")\n  actual:   ..." +
           printable(actual, from, 160) + "\n  expected: ..." + printable(expected, from, 160);
}

inline void same_text(const std::string& actual, const std::string& expected,
                      const char* what = "standard output") {
    EXPECT_TRUE(actual == expected) << what << ": " << first_difference(actual, expected);
}

// `actual` must be `before`, then `between` with exactly one line more
// ("\n" and text without a newline) either in front of it or after it,
// then `after`.  Returns that line ("" when the shape does not hold).
inline std::string one_extra_line(const std::string& actual, const std::string& before,
                                  const std::string& between, const std::string& after) {
    if (actual.size() < before.size() + between.size() + after.size() ||
        actual.compare(0, before.size(), before) != 0 ||
        actual.compare(actual.size() - after.size(), after.size(), after) != 0)
        return "";
    std::string middle = actual.substr(before.size(), actual.size() - before.size() - after.size());
    std::size_t extra = middle.size() - between.size();
    auto is_line = [](const std::string& s) {
        return s.size() > 1 && s[0] == '\n' && s.find('\n', 1) == std::string::npos;
    };
    if (middle.compare(extra, between.size(), between) == 0 && is_line(middle.substr(0, extra)))
        return middle.substr(0, extra);
    if (middle.compare(0, between.size(), between) == 0 && is_line(middle.substr(between.size())))
        return middle.substr(between.size());
    return "";
}

// The numbers written in a text, in order.
inline std::vector<long long> numbers_in(const std::string& text) {
    std::vector<long long> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            std::size_t end = text.find_first_not_of("0123456789", i);
            if (end == std::string::npos) end = text.size();
            numbers.push_back(std::stoll(text.substr(i, end - i)));
            i = end;
        } else {
            ++i;
        }
    }
    return numbers;
}

// How many times `part` occurs in `text` (every place it begins, so
// occurrences that overlap count each).
inline int count_of(const std::string& text, const std::string& part) {
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// The content the camera generates for `size=N timestamp=T`: byte i is
// i mod 256, and the timestamp at offset 50, little-endian.
inline std::string counter_content(std::size_t size, std::uint32_t timestamp) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i & 0xFF);
    if (size >= 54) content.replace(50, 4, bytes::le32(timestamp));
    return content;
}

class Trace {
public:
    explicit Trace(const std::string& camera_sent) : sent_(camera_sent) {}

    std::string out;   // standard output
    std::string line;  // what mirvale writes to the line
    std::uint8_t count = 0;
    std::string handle;  // the current handle, as the camera gave it

    bool frames_used_up() const { return at_ == sent_.size(); }

    // Bytes the camera sent that the trace does not read as a frame (the
    // part of a frame that was cut short).
    void skip_bytes(std::size_t n) { at_ += n; }

    // The next frame the camera sent.  Past the end: a closing frame, so
    // that every loop over the frames of an answer ends.
    std::string next() {
        if (at_ + frame_bytes > sent_.size()) {
            if (!exhausted_) ADD_FAILURE() << "the camera sent fewer frames than the expected trace reads";
            exhausted_ = true;
            std::string closing(frame_bytes, '\0');
            closing[2] = 3;
            return closing;
        }
        std::string frame = sent_.substr(at_, frame_bytes);
        at_ += frame_bytes;
        return frame;
    }

    // Greeting, acknowledgement and a speed attempt at `speed` that the
    // camera answers at once.
    void connect(int speed = 4) {
        out += "serial1\nRead BSerial  n=300\n";
        dump();
        next();  // the second greeting frame is not printed
        line += bytes::wakeup() + bytes::program_ack(0) + bytes::speed_attempt(speed);
        out += format("\nTrying speed %d", speed) + "\nPinging speed ";
        next();
        std::uint8_t camera_seq = static_cast<std::uint8_t>(next()[1]);
        out += format("\nPing count = %d", camera_seq);
        line += bytes::program_ack(camera_seq);
    }

    // Identification, disk query and selection, and the root folder opened,
    // prepared, listed into dirent and released.
    void main_sequence() {
        out += "\nSendUnknown";
        request(bytes::unknown1(++count));
        dump();
        out += "\nUnknown  n=300\n";
        dump();
        out += "\nUnknown  n=600\n";
        out += "\nSendGetdisk";
        request(bytes::getdisk(++count));
        dump();
        out += "\nGetDisk  n=300\n";
        next();
        out += "\nGetDisk  n=600\n";
        out += "\nSendUsedisk";
        request(bytes::usedisk(++count));
        dump();
        out += "\nUsedisk  n=300\n";
        next();
        out += "\nUsedisk  n=600\n";
        request(bytes::namefordir(++count, bytes::root_path));
        out += "\nSendREMOVABLE_1:\\DC97";
        std::string reply = next();
        take_handle(reply);
        out += reply + handle_line("\nsectors =") + "\nRemovable  n=300\n";
        dump();
        out += "\nRemovable  n=600\n";
        out += "\nSendprepdir";
        request(bytes::prepdirdl(++count, handle));
        dump();
        out += "\nPrepdir  n=300\n";
        dump();
        out += "\nPrepdir  n=600\n";
        out += "\nSenddirdl";
        request(bytes::dirdl(++count, handle));
        out += "\nGetting dir\nDirData  n=600\n";
        listing();
        out += "\nGot dir";
        out += "\nSendforgetd";
        request(bytes::forgetd(++count, handle));
        dump();
        out += "\nForget n=300";
        next();
        out += "\nForget n=600";
    }

    void dirent(int entry_count) { out += format("\ndirent = %d", entry_count - 2); }
    void dir(const std::string& folder_path, int index) { out += format("\n dir %s %d", folder_path, index); }

    // A sub-folder opened, prepared, listed into dirent2 and released.
    void folder(const std::string& folder_path, int entry_count) {
        out += "\nSend name for dir " + folder_path;
        request(bytes::namefordir(++count, folder_path));
        std::string reply = next();
        take_handle(reply);
        out += "\nnamefordir n=300" + handle_line("\nsectors2 =");
        next();
        out += "\nnamefordir n=600";
        request(bytes::prepdirdl(++count, handle));
        next();
        next();
        out += "\nprepdirdl n=300\nnprepdirdl n=600";
        request(bytes::dirdl(++count, handle));
        listing();
        request(bytes::forgetd(++count, handle));
        next();
        next();
        out += "\nforgetdir n=300\n forgetdir n=600";
        out += format("\n%d files to dl", entry_count);
    }

    void filename(const std::string& file_path) { out += "\n filename " + file_path; }

    // Open and prepare a file; the camera reports `size`.
    void open_and_prepare(const std::string& file_path) {
        open_file(file_path);
        prepare_file();
    }

    void open_file(const std::string& file_path) {
        request(bytes::nameforfile(++count, file_path));
        take_handle(next());
        out += format("\nnameforfile %s n=%d\n", file_path, 300);
        next();
        out += format("\nnameforfile %s n=%d\n", file_path, 600);
    }

    void prepare_file() {
        request(bytes::prepfdl(++count, handle));
        dump();
        out += "\nprepfldl n=300\n";
        dump();
        out += "\nprepfldl n=600\n";
    }

    // The chunk requests of a file of `size` bytes and their replies, up to
    // the acknowledgement of the last chunk; `name` is the picture's name.
    void download(std::uint32_t size, const std::string& name) {
        download_header(name);
        for (std::uint32_t length : chunk_lengths(size)) {
            line += bytes::chunk(count, handle, length);
            chunk_reply();
        }
    }

    // The start of a download: the sequence value, the first frame's lines.
    void download_header(const std::string& name) {
        ++count;
        out += "\nreadingfiledate n=300\n";
        if (!name.empty()) out += "\nfile =" + name;
    }

    // One chunk's data frames up to the camera's closing frame: a dot after
    // every read but the first two; then the program's acknowledgement.
    void chunk_reply() {
        next();
        for (std::string frame = next(); !is_ack(frame); frame = next()) out += ".";
        line += bytes::program_ack(count);
    }

    void release_file() {
        request(bytes::forgetf(++count, handle));
        dump();
        out += "\nforgetsect n=300\n";
        dump();
        out += "\nforgetsect n=600\n";
    }

    // A whole file sequence of a file that passed the filter.
    void file(const std::string& file_path, std::int32_t size, const std::string& name) {
        open_and_prepare(file_path);
        if (size > 0) download(static_cast<std::uint32_t>(size), name);
        release_file();
    }

    void end() { line += bytes::closing(); }

private:
    // A frame dump of the next camera frame.
    void dump() { out += next(); }

    void request(const std::string& frame) { line += bytes::exchange(frame, count); }

    void take_handle(const std::string& reply) { handle = reply.substr(25, 4); }

    std::string handle_line(const char* label) const {
        std::string text = label;
        for (char c : handle) text += format(" %d", static_cast<signed char>(c));
        return text;
    }

    // A listing's frames, each dumped, with the collected length after the
    // second frame and after each further data frame.
    void listing() {
        std::string frame = next();
        out += frame;
        int collected = body_length(frame) - 20;
        frame = next();
        out += frame;
        out += format("\nlen = %d packet= 192", collected);
        while (!is_ack(frame)) {
            collected += body_length(frame);
            out += format("\nlen = %d packet= 192", collected);
            frame = next();
            out += frame;
        }
    }

    std::string sent_;
    std::size_t at_ = 0;
    bool exhausted_ = false;
};

// The frame the camera sent under `label` (e.g. "dirdl#1/0"), found by
// counting the frames it sent before.  Valid while no frame was cut.
inline std::string sent_frame(const e2e::Result& r, const std::string& label) {
    std::size_t index = 0;
    for (const std::string& event : r.events) {
        if (event.rfind("sent ", 0) != 0) continue;
        if (event == "sent " + label) return r.sent.substr(frame_bytes * index, frame_bytes);
        ++index;
    }
    ADD_FAILURE() << "the camera did not send " << label;
    return std::string(frame_bytes, '\0');
}

// A run that ended by itself with no protocol violation, and with status 0
// (every picture arrived whole) or the one given (1: one did not).
inline void expect_clean(const e2e::Result& r, int exit_status = 0) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, exit_status) << r.err;
    EXPECT_TRUE(r.violations.empty()) << r.report();
}

// The trace of a disk of one folder holding one file, up to the reply pair
// of the file's prepare request.
inline Trace up_to_download(const e2e::Result& r, const std::string& folder, const std::string& file) {
    Trace t(r.sent);
    t.connect();
    t.main_sequence();
    t.dirent(3);
    t.dir(folder, 2);
    t.folder(folder, 3);
    t.filename(file);
    t.open_and_prepare(file);
    return t;
}

}  // namespace e2e::expect
