// SPDX-License-Identifier: MIT
// Every request's frame bytes on the line, against the protocol's table of
// messages as sent.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "link/frame.h"
#include "protocol/requests.h"
#include "pty_peer.h"

namespace {

// Checks the bytes that the request builders put on the line, and the reply fields taken out of
// raw_data. The request tests pass a builder to sent_message, which reads one frame back from the
// pseudo-terminal, checks its integrity and fill, and returns the message for comparison with an
// expanded table row or with single offsets. They share the global sequence counter count with the
// builders, so they set it before they build. The handle holds a zero byte and bytes above 0x7F,
// which must come through unchanged too.
const unsigned char test_handle[4] = {0x01, 0x00, 0x80, 0xFF};

// Expands a table row: hex bytes, "·" separators, ss (message sequence), ll
// (body length), h0..h3 (handle), c0..c3 (chunk length) and "path".
std::string expand(const std::string& row, unsigned char sequence, const std::string& path = "",
                   unsigned body = 0) {
    std::istringstream words(row);
    std::string word, bytes;
    while (words >> word) {
        if (word == "·") continue;
        // The placeholders are tried before the hex fallback, where std::stoi would throw on a
        // word such as ss.
        if (word == "ss")
            bytes += static_cast<char>(sequence);
        else if (word == "ll")
            bytes += static_cast<char>(body);
        else if (word == "path")
            bytes += path;
        else if (word.size() == 2 && word[0] == 'h')
            bytes += static_cast<char>(test_handle[word[1] - '0']);
        else
            bytes += static_cast<char>(std::stoi(word, nullptr, 16));
    }
    return bytes;
}

// One table row: build sends the request and row gives its layout for expand. An empty path marks
// a request that carries none, whose body length is then written out in the row.
struct request_case {
    const char* name;
    std::function<void()> build;
    std::string row;
    std::string path;
};

// GoogleTest makes a new fixture object for each test, so each one starts with a new
// pseudo-terminal and a newly opened port.
class Requests : public ::testing::Test {
protected:
    pty_peer peer;

    // Frame bytes 1 to N of the frame the builder wrote; the rest of the
    // frame must be zero fill, the CRC and the end marker.
    std::string sent_message(const std::function<void()>& build, size_t size) {
        // Builder and read run one after the other on the same thread; the frame waits in the
        // pseudo-terminal in between.
        build();
        std::string frame = peer.read_bytes(frame_size);
        EXPECT_EQ(300u, frame.size());
        // A short frame ends here because the checks below index the full 300 bytes.
        if (frame.size() != 300u) return "";
        const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
        EXPECT_TRUE(frame_is_intact(bytes));
        // Byte 0 comes before the message, so a message of 20 bytes fills 1 to 20 and the zero
        // fill runs from 21 to 296.
        for (size_t i = size + 1; i < 297; ++i) EXPECT_EQ(0, bytes[i]) << "fill byte " << i;
        return frame.substr(1, size);
    }
};

TEST_F(Requests, EveryRequestMatchesItsTableRow) {
    const std::string root = "REMOVABLE_1:\\DC97";
    const std::string file = "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG";
    request_case cases[] = {
        {"unknown1", send_unknown1, "00 10 10 00 · 00 00 00 00 · 1E 00 · 01 60 · 10 00 00 00 · ss 00 00 00",
         ""},
        {"getdisk", send_getdisk,
         "00 10 14 00 · 00 00 00 00 · 18 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · 1E 00 00 00", ""},
        {"usedisk", send_usedisk,
         "00 10 21 00 · 00 00 00 00 · 14 00 · 21 A0 · 21 00 00 00 · ss 00 00 00 · 52 45 4D 4F 56 41 42 4C 45 "
         "5F 31 3A · 00 00 00 00 00",
         ""},
        {"namefordir", [&] { send_namefordir(root.c_str()); },
         "00 10 ll 00 · 00 00 00 00 · 02 00 · 21 A0 · ll 00 00 00 · ss 00 00 00 · path · 00", root},
        {"nameforfile", [&] { send_nameforfile(file.c_str()); },
         "00 10 ll 00 · 00 00 00 00 · 01 00 · 41 A0 · ll 00 00 00 · ss 00 00 00 · 01 00 00 00 · path · 00",
         file},
        {"prepdirdl", [] { send_prepdirdl(test_handle); },
         "00 10 14 00 · 00 00 00 00 · 04 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3", ""},
        {"prepfdl", [] { send_prepfdl(test_handle); },
         "00 10 14 00 · 00 00 00 00 · 17 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3", ""},
        {"dirdl", [] { send_dirdl(test_handle); },
         "00 10 1C 00 · 00 00 00 00 · 2A 00 · 81 A0 · 1C 00 00 00 · ss 00 00 00 · h0 h1 h2 h3 · E8 03 00 00 "
         "· "
         "00 00 00 00",
         ""},
        {"forgetd", [] { send_forgetd(test_handle); },
         "00 10 14 00 · 00 00 00 00 · 03 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3", ""},
        {"forgetf", [] { send_forgetf(test_handle); },
         "00 10 14 00 · 00 00 00 00 · 11 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3", ""},
    };
    count = 0x40;
    for (const auto& c : cases) {
        // The builder raises count before it uses it: from 0x40 the first row expects 0x41, and
        // the next row goes on from there.
        unsigned char sequence = static_cast<unsigned char>(count + 1);
        // Path requests: N = path offset + L + 1, body length N - 4.
        size_t path_at = std::string(c.name) == "nameforfile" ? 24 : 20;
        // The 1 is the closing NUL. The 17-character root gives 20 + 17 + 1 - 4 = 34 (0x22), and
        // the 39-character file path gives 24 + 39 + 1 - 4 = 60 (0x3C).
        unsigned body = c.path.empty() ? 0 : static_cast<unsigned>(path_at + c.path.size() + 1 - 4);
        std::string expected = expand(c.row, sequence, c.path, body);
        // The row's length also tells sent_message where the fill begins, so non-zero bytes sent
        // beyond the row fail as fill.
        EXPECT_EQ(expected, sent_message(c.build, expected.size())) << c.name;
        EXPECT_EQ(sequence, count) << c.name << " takes one sequence value";
    }
}

TEST_F(Requests, PingIsConstantAndLeavesTheCounter) {
    count = 9;
    std::string expected = expand("00 10 0C 00 · 00 00 00 00 · 31 00 · 01 60 · 0C 00 00 00 · 00 00 00 00", 0);
    // The second round shows that sending the ping changes neither its bytes nor the counter.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(expected, sent_message([] { send(ping_message, sizeof ping_message); }, 20))
            << "frame bytes 17 to 20 of the ping are zero";
        EXPECT_EQ(9, count);
    }
}

TEST_F(Requests, SequenceWrapsFrom255ToZero) {
    count = 255;
    std::string message = sent_message(send_unknown1, 20);
    // The explicit length is needed because a string built from the bare literal would end at its
    // first NUL and be empty. Offset 16 is where the sequence field starts.
    EXPECT_EQ(std::string("\0\0\0\0", 4), message.substr(16, 4));
    EXPECT_EQ(0, count);
}

TEST_F(Requests, PathLengthsAtTheLimitsAndBeyond) {
    // Each size is the path offset plus the length plus one NUL: 20 + 45 + 1 = 66 for a folder, 24
    // + 41 + 1 = 66 for a file.
    struct {
        bool file;
        size_t length;
        size_t size;  // N
    } cases[] = {
        {false, 0, 21},
        {true, 0, 25},
        {false, 17, 38},
        {false, 45, 66},
        {true, 41, 66},
        // File paths the walk can build past the template: sent whole, same layout.
        {true, 42, 67},
        {true, 43, 68},
    };
    for (const auto& c : cases) {
        std::string path(c.length, 'P');
        count = 0;
        std::string message = sent_message(
            [&] { c.file ? send_nameforfile(path.c_str()) : send_namefordir(path.c_str()); }, c.size);
        size_t path_at = c.file ? 24 : 20;
        // The length appears twice in the message, at offsets 2 and 12. The largest case gives 68
        // - 4 = 64, which fits in one byte, so the high byte at offset 3 stays zero.
        unsigned char body = static_cast<unsigned char>(c.size - 4);
        EXPECT_EQ(body, static_cast<unsigned char>(message[2])) << c.length;
        EXPECT_EQ(0, message[3]);
        EXPECT_EQ(body, static_cast<unsigned char>(message[12]));
        EXPECT_EQ(path, message.substr(path_at, c.length));
        EXPECT_EQ('\0', message[c.size - 1]);
    }
}

TEST_F(Requests, ReleaseRequestsDifferOnlyInTheirCommand) {
    count = 4;
    std::string folder = sent_message([] { send_forgetd(test_handle); }, 24);
    // Setting the counter back gives both messages sequence 5; otherwise they would differ in that
    // byte as well as in the command at offset 8.
    count = 4;
    std::string file = sent_message([] { send_forgetf(test_handle); }, 24);
    ASSERT_EQ(folder.size(), file.size());
    for (size_t i = 0; i < folder.size(); ++i)
        if (i != 8) {
            EXPECT_EQ(folder[i], file[i]) << "frame byte " << i + 1;
        }
    EXPECT_EQ(0x03, folder[8]);
    EXPECT_EQ(0x11, file[8]);
}

TEST(ReplyFields, HandleAndSignedFileSize) {
    const unsigned char bytes[4] = {0x10, 0x27, 0x00, 0x80};
    // The handle and the file size are both read from these four bytes, so one set of test data
    // serves both.
    std::memcpy(raw_data + 25, bytes, 4);
    unsigned char handle[4];
    take_handle(handle);
    EXPECT_EQ(0, std::memcmp(bytes, handle, 4));
    // The arguments read as 0 > size. Low byte first the bytes make 0x80002710, which is negative
    // as a signed 32-bit number; with the top byte cleared, 0x2710 is 10000.
    EXPECT_GT(0, reply_file_size());
    raw_data[28] = 0;
    EXPECT_EQ(10000, reply_file_size());
}

}  // namespace
