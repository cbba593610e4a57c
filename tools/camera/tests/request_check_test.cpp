// SPDX-License-Identifier: MIT
// The request checker against the byte groups of the protocol's table of
// messages as sent, written out here once more by hand.
#include "tools/camera/request_check.h"

#include <gtest/gtest.h>

#include <string>

namespace camera {
namespace {

// Checks the request checker, the request builder and the acknowledgement checker against messages
// written as hex. A message is parsed, wrapped by build_frame into a full frame and handed to the
// checker, whose decoded fields and fault texts are compared. The same table serves three ways:
// its rows must be accepted, must be rebuilt byte for byte, and are the starting point for
// single-byte damage. This root is 17 characters long, and the lengths in the table rows depend on
// that.
const std::string root = "REMOVABLE_1:\\DC97";

// No NUL is added, which is why the table rows that use this append a 00 themselves.
std::string path_hex(const std::string& path) {
    return hex(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
}

Frame frame_of(const std::string& message_hex) {
    Bytes message = parse_hex(message_hex);
    Frame frame{};
    build_frame(frame.data(), message.data(), static_cast<int>(message.size()));
    return frame;
}

// The body length leaves out the first four message bytes and appears twice, at message bytes 2
// and 12. For namefordir it is 12 bytes up to the second length, 4 of sequence, 17 of path and 1
// NUL, so 34. Mutations pick rows by index, so a new row belongs at the end.
struct TableRow {
    RequestKind kind;
    std::string message;  // frame bytes 1 to N, ss = 05, handle 01 00 00 FF, chunk 5C 24 00 00
};

// "ll" worked out: namefordir of the root path has L = 17, body 34 (0x22);
// nameforfile of root\A has L = 19, body 40 (0x28).
const TableRow table[] = {
    {RequestKind::ping, "00 10 0C 00 · 00 00 00 00 · 31 00 · 01 60 · 0C 00 00 00"},
    {RequestKind::unknown1, "00 10 10 00 · 00 00 00 00 · 1E 00 · 01 60 · 10 00 00 00 · 05 00 00 00"},
    {RequestKind::getdisk,
     "00 10 14 00 · 00 00 00 00 · 18 00 · 01 60 · 14 00 00 00 · 05 00 00 00 · 1E 00 00 00"},
    {RequestKind::usedisk,
     "00 10 21 00 · 00 00 00 00 · 14 00 · 21 A0 · 21 00 00 00 · 05 00 00 00 · 52 45 4D 4F 56 41 42 4C 45 5F "
     "31 3A · "
     "00 00 00 00 00"},
    {RequestKind::namefordir,
     "00 10 22 00 · 00 00 00 00 · 02 00 · 21 A0 · 22 00 00 00 · 05 00 00 00 · " + path_hex(root) + " · 00"},
    {RequestKind::nameforfile,
     "00 10 28 00 · 00 00 00 00 · 01 00 · 41 A0 · 28 00 00 00 · 05 00 00 00 · 01 00 00 00 · " +
         path_hex(root + "\\A") + " · 00"},
    {RequestKind::prepdirdl,
     "00 10 14 00 · 00 00 00 00 · 04 00 · 01 60 · 14 00 00 00 · 05 00 00 00 · 01 00 00 FF"},
    {RequestKind::prepfdl,
     "00 10 14 00 · 00 00 00 00 · 17 00 · 01 60 · 14 00 00 00 · 05 00 00 00 · 01 00 00 FF"},
    {RequestKind::dirdl,
     "00 10 1C 00 · 00 00 00 00 · 2A 00 · 81 A0 · 1C 00 00 00 · 05 00 00 00 · 01 00 00 FF · E8 03 00 00 · 00 "
     "00 00 00"},
    {RequestKind::forgetd,
     "00 10 14 00 · 00 00 00 00 · 03 00 · 01 60 · 14 00 00 00 · 05 00 00 00 · 01 00 00 FF"},
    {RequestKind::forgetf,
     "00 10 14 00 · 00 00 00 00 · 11 00 · 01 60 · 14 00 00 00 · 05 00 00 00 · 01 00 00 FF"},
    {RequestKind::chunk,
     "00 10 18 00 · 00 00 00 00 · 12 00 · 01 60 · 18 00 00 00 · 05 00 00 00 · 01 00 00 FF · 5C 24 00 00"},
};

class TableFrames : public ::testing::TestWithParam<TableRow> {};

TEST_P(TableFrames, AreRecognisedWithoutFaultAndTakenApart) {
    const TableRow& row = GetParam();
    Request request = check_request(frame_of(row.message));
    // The kind is optional and is dereferenced next, so the test must stop here when it is
    // missing.
    ASSERT_TRUE(request.kind.has_value());
    EXPECT_EQ(*request.kind, row.kind);
    EXPECT_TRUE(request.faults.empty()) << request.faults.front();
    // A ping ends after its second length and carries no message sequence to compare.
    if (row.kind != RequestKind::ping) {
        EXPECT_EQ(request.seq, 0x05);
    }
    if (takes_handle(row.kind)) {
        EXPECT_EQ(hex(request.handle.data(), 4), "01 00 00 FF");
    }
    if (row.kind == RequestKind::chunk) {
        // The length is sent low byte first: 5C 24 00 00 is 0x245C, which is 9308.
        EXPECT_EQ(request.chunk_length, 9308u);
    }
    // Only the two name requests yield a path; for the others, usedisk included, it must stay
    // empty.
    std::string path = row.kind == RequestKind::namefordir    ? root
                       : row.kind == RequestKind::nameforfile ? root + "\\A"
                                                              : "";
    EXPECT_EQ(request.path, path);
}

TEST_P(TableFrames, ExpectedRequestRebuildsTheTableBytes) {
    const TableRow& row = GetParam();
    std::string path = row.kind == RequestKind::namefordir    ? root
                       : row.kind == RequestKind::nameforfile ? root + "\\A"
                                                              : "";
    // The same handle, chunk length and sequence go in for each kind, so those a kind does not use
    // must leave no trace in its bytes. Comparing through parse_hex and hex drops the dots of the
    // table.
    Bytes built = expected_request(row.kind, 0x05, Handle{0x01, 0x00, 0x00, 0xFF}, 9308, path);
    EXPECT_EQ(hex(built), hex(parse_hex(row.message)));
}

INSTANTIATE_TEST_SUITE_P(MessagesAsSent, TableFrames, ::testing::ValuesIn(table));

// One changed byte (CRC made right again) must be reported under the name
// of its field, and only there.
struct Mutation {
    // The row is an index into the table, while the byte counts within the frame, where message
    // byte 0 sits at frame byte 1.
    std::size_t row;
    int byte;
    std::string field;
};

class Mutations : public ::testing::TestWithParam<Mutation> {};

TEST_P(Mutations, AreReportedUnderTheirField) {
    const Mutation& m = GetParam();
    Frame frame = frame_of(table[m.row].message);
    frame[static_cast<std::size_t>(m.byte)] ^= 0x40;
    // The CRC starts at frame byte 1 and has to be worked out after the change. With the old one
    // left in place, a CRC fault would join the field's own and the count of one would fail.
    int sum = crc(&frame[1]);
    frame[crc_low] = low_byte(sum);
    frame[crc_high] = low_byte(sum >> 8);
    Request request = check_request(frame);
    ASSERT_EQ(request.faults.size(), 1u) << (request.faults.empty() ? "" : request.faults[0]);
    EXPECT_NE(request.faults[0].find("frame byte " + std::to_string(m.byte) + " (" + m.field + ")"),
              std::string::npos)
        << request.faults[0];
}

// The fill cases sit at the edges. A ping message has 16 bytes, so frame byte 17 is its first fill
// byte; likewise 29 follows the 28 bytes of chunk and 39 the 38 of namefordir. Byte 296 is the
// last one before the CRC. In usedisk, byte 37 is the last of the parameters.
INSTANTIATE_TEST_SUITE_P(SingleBytes, Mutations,
                         ::testing::Values(Mutation{1, 1, "sequence byte"}, Mutation{1, 2, "frame type"},
                                           Mutation{2, 3, "body length"}, Mutation{2, 4, "body length"},
                                           Mutation{2, 7, "zero field"}, Mutation{3, 12, "flags word"},
                                           Mutation{6, 14, "message length"},
                                           Mutation{6, 19, "message sequence"}, Mutation{2, 22, "parameters"},
                                           Mutation{3, 37, "parameters"}, Mutation{8, 30, "parameters"},
                                           Mutation{0, 17, "fill"}, Mutation{11, 29, "fill"},
                                           Mutation{4, 39, "fill"}, Mutation{9, 296, "fill"}));

// The start marker lies outside the bytes the CRC covers, so the two errors are independent. The
// marker is expected first in the list.
TEST(RequestCheck, ReportsMarkersAndCrc) {
    Frame frame = frame_of(table[1].message);
    frame[0] = 0xC1;
    frame[crc_high] ^= 1;
    Request request = check_request(frame);
    ASSERT_EQ(request.faults.size(), 2u);
    EXPECT_NE(request.faults[0].find("start marker"), std::string::npos);
    EXPECT_NE(request.faults[1].find("CRC"), std::string::npos);
}

TEST(RequestCheck, UnknownCommandIsReported) {
    // Both lengths say 16, which fits the bytes given, so the command code is the only thing left
    // to report.
    Request request = check_request(frame_of("00 10 10 00 00 00 00 00 99 00 01 60 10 00 00 00 01 00 00 00"));
    EXPECT_FALSE(request.kind.has_value());
    ASSERT_EQ(request.faults.size(), 1u);
    EXPECT_NE(request.faults[0].find("unknown command code 99 00"), std::string::npos);
}

TEST(RequestCheck, EmptyPathsHaveTheShortestBodies) {
    // namefordir: body 17 and a single 00 at frame byte 21; nameforfile: 21, 00 at 25.
    EXPECT_TRUE(check_request(frame_of("00 10 11 00 00 00 00 00 02 00 21 A0 11 00 00 00 01 00 00 00 00"))
                    .faults.empty());
    EXPECT_TRUE(
        check_request(frame_of("00 10 15 00 00 00 00 00 01 00 41 A0 15 00 00 00 01 00 00 00 01 00 00 00 00"))
            .faults.empty());
}

TEST(RequestCheck, LongPathsNeedFullWidthLengths) {
    // A 250-character path gives a body length of 267 (0x010B) in both fields.
    std::string path = root + "\\" + std::string(250 - root.size() - 1, 'X');
    Bytes message = expected_request(RequestKind::namefordir, 3, Handle{}, 0, path);
    EXPECT_EQ(hex(&message[2], 2), "0B 01");
    EXPECT_EQ(hex(&message[12], 4), "0B 01 00 00");
    Frame frame{};
    build_frame(frame.data(), message.data(), static_cast<int>(message.size()));
    EXPECT_TRUE(check_request(frame).faults.empty());
    // Frame byte 4 is the high byte of the first length, so clearing it makes 267 read as 11.
    frame[4] = 0;  // the one-byte length of the short template
    EXPECT_FALSE(check_request(frame).faults.empty());
}

TEST(RequestCheck, PathWithoutNulIsReported) {
    Bytes message = parse_hex("00 10 22 00 00 00 00 00 02 00 21 A0 22 00 00 00 01 00 00 00");
    // The 'A' bytes run to the end of the message area, so no zero fill after the path can pass
    // for its NUL.
    message.resize(max_message, 'A');
    Frame frame{};
    build_frame(frame.data(), message.data(), max_message);
    Request request = check_request(frame);
    ASSERT_FALSE(request.faults.empty());
    EXPECT_NE(request.faults[0].find("has no NUL"), std::string::npos);
}

// This frame is written out with its CRC and markers instead of coming from build_frame, so an
// error shared by builder and checker would show. It is 297 bytes up to the CRC, then two CRC
// bytes and the end marker. Against count 1 only the sequence byte differs, since the CRC still
// fits the bytes.
TEST(ProgramAck, TheFrameForCountZeroIsExactlyRight) {
    Bytes bytes = parse_hex("C0 00 03 04 00 01 00 00 00");
    bytes.resize(297, 0);
    Bytes tail = parse_hex("B9 A4 C1");
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Frame frame{};
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    EXPECT_TRUE(check_program_ack(frame, 0).empty());
    std::vector<std::string> faults = check_program_ack(frame, 1);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("frame byte 1 (sequence byte): 00, expected 01"), std::string::npos);
}

TEST(ProgramAck, BodyAndFillAreChecked) {
    Frame frame = frame_of("37 03 04 00 01 00 00 00");
    EXPECT_TRUE(check_program_ack(frame, 0x37).empty());
    Frame wrong_body = frame_of("37 03 04 00 00 00 00 00");
    EXPECT_EQ(check_program_ack(wrong_body, 0x37).size(), 1u);
    // The declared body of 4 ends at frame byte 8, so the 07 at frame byte 11 lies in the fill.
    // frame_of computes the CRC over it, which leaves the fill as the single fault.
    Frame dirty_fill = frame_of("37 03 04 00 01 00 00 00 00 00 07");
    ASSERT_EQ(check_program_ack(dirty_fill, 0x37).size(), 1u);
    EXPECT_NE(check_program_ack(dirty_fill, 0x37)[0].find("fill"), std::string::npos);
}

}  // namespace
}  // namespace camera
