// SPDX-License-Identifier: MIT

#include "tools/camera/fault_plan.h"

#include <gtest/gtest.h>

#include "tools/camera/answer_sender.h"
#include "tools/camera/answers.h"

namespace camera {
namespace {

// One row of the syntax table: a fault as written in `text`, then what parse_fault must make of
// it. `frame` counts from 0, though a greeting or ping is written with a number from 1, so
// "greeting2:late" expects frame 1.
struct Parsed {
    std::string text;
    std::string answer;
    int occurrence;
    int frame;
    FaultKind kind;
    int value;
};

class FaultSyntax : public ::testing::TestWithParam<Parsed> {};

// Runs once per row of the table below. EXPECT rather than ASSERT lets one run show every field
// that came out wrong for a row.
TEST_P(FaultSyntax, IsParsed) {
    const Parsed& p = GetParam();
    Fault f = parse_fault(p.text);
    EXPECT_EQ(f.answer, p.answer);
    EXPECT_EQ(f.occurrence, p.occurrence);
    EXPECT_EQ(f.frame, p.frame);
    EXPECT_EQ(f.kind, p.kind);
    EXPECT_EQ(f.value, p.value);
}

// Without "#N" the occurrence is 1; "#*" gives every_occurrence. The digit after greeting or ping
// picks the frame, so "ping2#3:cut=120" is frame 1 of the third ping. In "unknown1/0:type=3" the
// digit belongs to the name and the frame follows the slash. "last" and "request" become the
// markers last_frame and request_frame, since the number of frames is not known while parsing. A
// kind written without "=" leaves `value` at 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, FaultSyntax,
    ::testing::Values(Parsed{"greeting1:drop", "greeting", 1, 0, FaultKind::drop, 0},
                      Parsed{"greeting2:late", "greeting", 1, 1, FaultKind::late, 0},
                      Parsed{"ping2#3:cut=120", "ping", 3, 1, FaultKind::cut, 120},
                      Parsed{"ping1#*:drop", "ping", every_occurrence, 0, FaultKind::drop, 0},
                      Parsed{"getdisk/0:delay=250", "getdisk", 1, 0, FaultKind::delay, 250},
                      Parsed{"chunk#2/last:crc", "chunk", 2, last_frame, FaultKind::crc, 0},
                      Parsed{"chunk#2/5:flip=2399", "chunk", 2, 5, FaultKind::flip, 2399},
                      Parsed{"dirdl/3:body=300", "dirdl", 1, 3, FaultKind::body, 300},
                      Parsed{"unknown1/0:type=3", "unknown1", 1, 0, FaultKind::type, 3},
                      Parsed{"forgetf#*/0:vanish", "forgetf", every_occurrence, 0, FaultKind::vanish, 0},
                      Parsed{"nameforfile#3/0:silent", "nameforfile", 3, 0, FaultKind::silent, 0},
                      Parsed{"usedisk/1:glue", "usedisk", 1, 1, FaultKind::glue, 0},
                      Parsed{"chunk#3/0:more", "chunk", 3, 0, FaultKind::more, 0},
                      Parsed{"dirdl/last:fewer", "dirdl", 1, last_frame, FaultKind::fewer, 0},
                      Parsed{"chunk#*/2:top-bit", "chunk", every_occurrence, 2, FaultKind::top_bit, 0},
                      Parsed{"chunk#3/request:unheard", "chunk", 3, request_frame, FaultKind::unheard, 0}));

// split is the one kind here whose argument is a list: it lands in `pieces`, in the order written,
// which the rows above have no column for.
TEST(FaultSyntax, SplitTakesItsPieces) {
    Fault f = parse_fault("namefordir/0:split=100,150,50");
    EXPECT_EQ(f.kind, FaultKind::split);
    EXPECT_EQ(f.pieces, (std::vector<int>{100, 150, 50}));
}

// Each string breaks one rule: a missing or unknown part, a value that is absent, unwanted or out
// of range, or a kind that does not fit its frame. Cut lengths and flip bits stop short of the
// frame's 300 bytes and 2400 bits, so 300 and 2400 are refused. "request" goes only with unheard
// and unheard only with "request", and neither greeting nor ping accepts the pair.
TEST(FaultSyntax, MistakesAreRefused) {
    for (const char* bad : {"drop",
                            "getdisk:drop",
                            "greeting3:drop",
                            "greeting1#2:drop",
                            "pong1:drop",
                            "getdisk/x:drop",
                            "getdisk/0:smash",
                            "getdisk/0:cut",
                            "getdisk/0:cut=300",
                            "chunk/0:flip=2400",
                            "chunk/0:flip",
                            "getdisk/0:drop=1",
                            "chunk#0/0:drop",
                            "getdisk/0:split=1,,2",
                            "chunk/0:more=2",
                            "chunk/0:top-bit=1",
                            "chunk/request:drop",
                            "chunk/0:unheard",
                            "chunk/last:unheard",
                            "ping/request:unheard",
                            "greeting/request:unheard",
                            "chunk/request:unheard=1"})
        EXPECT_THROW(parse_fault(bad), std::invalid_argument) << bad;
}

// The arguments of faults_for are answer, occurrence, frame index from 0 and number of frames.
// "last" is resolved against that number: with 4 frames it is index 3, so index 2 gets nothing.
TEST(FaultPlan, HitsOnlyTheNamedFrameOfTheNamedOccurrence) {
    FaultPlan plan;
    plan.add(parse_fault("chunk#2/last:drop"));
    plan.add(parse_fault("ping1#*:delay=5"));
    plan.add(parse_fault("dirdl/7:crc"));
    EXPECT_TRUE(plan.faults_for("chunk", 1, 3, 4).empty());
    EXPECT_TRUE(plan.faults_for("chunk", 2, 2, 4).empty());
    EXPECT_EQ(plan.faults_for("chunk", 2, 3, 4).size(), 1u);
    EXPECT_EQ(plan.faults_for("ping", 1, 0, 2).size(), 1u);
    EXPECT_EQ(plan.faults_for("ping", 5, 0, 2).size(), 1u);
    EXPECT_TRUE(plan.faults_for("ping", 5, 1, 2).empty());
    // Only the fault that no query matched is left, given back in the text it was parsed from; the
    // two that hit are no longer listed.
    EXPECT_EQ(plan.unused(), (std::vector<std::string>{"dirdl/7:crc"}));
}

// A fault on a request received hits no frame sent, and only the named
// occurrence of that request.
TEST(FaultPlan, AnUnheardRequestIsOnlyTheNamedOne) {
    FaultPlan plan;
    plan.add(parse_fault("chunk#2/request:unheard"));
    plan.add(parse_fault("forgetf#*/request:unheard"));
    for (int index = 0; index < 4; ++index) EXPECT_TRUE(plan.faults_for("chunk", 2, index, 4).empty());
    EXPECT_FALSE(plan.unheard("chunk", 1));
    EXPECT_FALSE(plan.unheard("dirdl", 2));
    // Neither the frame queries nor the unheard queries that answered false use a fault up, so
    // both are still listed, in the order added.
    EXPECT_EQ(plan.unused(),
              (std::vector<std::string>{"chunk#2/request:unheard", "forgetf#*/request:unheard"}));
    // A true answer marks the fault as used, which is why the list is empty at the end. "#*"
    // matches any occurrence, here the seventh.
    EXPECT_TRUE(plan.unheard("chunk", 2));
    EXPECT_FALSE(plan.unheard("chunk", 3));
    EXPECT_TRUE(plan.unheard("forgetf", 7));
    EXPECT_TRUE(plan.unused().empty());
}

// One byte more or fewer on the line: the frame's own bytes stay in order,
// only the byte at `slipped_byte` is doubled or missing.
TEST(SlippedByte, MoreDoublesAndFewerDropsOneByte) {
    Frame frame{};
    // Each byte differs from its neighbours (the values wrap from 255 to 0), so a byte doubled or
    // dropped at the wrong place would change the result.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
    const Bytes built(frame.begin(), frame.end());
    Bytes doubled = built;
    doubled.insert(doubled.begin() + slipped_byte, built[slipped_byte]);
    Bytes short_one = built;
    short_one.erase(short_one.begin() + slipped_byte);
    struct Case {
        const char* fault;
        Bytes wire;
    };
    // The crc row is the control: wire_bytes changes what goes on the line only for faults of
    // length, and gives the frame back as built for this one.
    for (const Case& c :
         {Case{"chunk/0:more", doubled}, Case{"chunk/0:fewer", short_one}, Case{"chunk/0:crc", built}}) {
        Fault fault = parse_fault(c.fault);
        EXPECT_EQ(wire_bytes(frame, {&fault}), c.wire) << c.fault;
    }
    ASSERT_EQ(doubled.size(), frame_size + 1);
    EXPECT_EQ(doubled[slipped_byte + 1], slipped_byte);
}

// The top bit of frame byte 4 set, the rest of the frame as built, and the
// CRC over the changed frame.
TEST(TopBit, SetsOnlyThatBitAndKeepsTheCrcRight) {
    // The bytes given start at frame byte 1, so 0x01 lands in byte 4 and the top bit makes it
    // 0x81. Bytes 3 and 4 hold the body length, low byte first: 0x0124 is 292.
    Frame frame = make_frame(Bytes{0x37, 0x10, 0x24, 0x01});
    Fault fault = parse_fault("chunk/1:top-bit");
    Frame changed = frame;
    damage_frame(changed, {&fault});
    EXPECT_EQ(changed[4], 0x81);
    int sum = crc(&changed[crc_first]);
    EXPECT_EQ(changed[crc_low], low_byte(sum));
    EXPECT_EQ(changed[crc_high], low_byte(sum >> 8));
    // With the three bytes that may differ put back, equality with the original shows that no
    // other byte was touched.
    changed[4] = frame[4];
    changed[crc_low] = frame[crc_low];
    changed[crc_high] = frame[crc_high];
    EXPECT_EQ(changed, frame);
}

// flip=BIT flips that one bit of the frame and leaves the CRC as it was,
// so the frame no longer matches it; two flips on one frame are two bit
// errors.
TEST(Flip, FlipsOnlyThatBitOfTheFrame) {
    const Frame frame = make_frame(Bytes{0x37, 0x00, 0x24, 0x01});
    struct Case {
        std::vector<const char*> faults;
        std::vector<std::pair<int, std::uint8_t>> changed;  // frame byte, bits flipped
    };
    // Bit n is bit n % 8, lowest first, of frame byte n / 8. For 43 that is byte 5, bit 3, mask
    // 0x08; 2399 is the top bit of byte 299, the last one.
    for (const Case& c : {Case{{"chunk/1:flip=0"}, {{0, 0x01}}}, Case{{"chunk/1:flip=2399"}, {{299, 0x80}}},
                          Case{{"chunk/1:flip=43"}, {{5, 0x08}}},
                          Case{{"chunk/1:flip=2376", "chunk/1:flip=17"}, {{297, 0x01}, {2, 0x02}}}}) {
        std::vector<Fault> faults;
        for (const char* text : c.faults) faults.push_back(parse_fault(text));
        std::vector<const Fault*> plan;
        // The pointers are taken only once `faults` is full, because a push_back that grows the
        // vector would leave earlier ones dangling.
        for (const Fault& f : faults) plan.push_back(&f);
        Frame changed = frame;
        damage_frame(changed, plan);
        Frame expected = frame;
        for (const auto& [at, bits] : c.changed) expected[static_cast<std::size_t>(at)] ^= bits;
        EXPECT_EQ(changed, expected) << c.faults.front();
        EXPECT_FALSE(frame_is_intact(changed.data())) << c.faults.front();
    }
}

// Which faults leave a frame the protocol takes as it stands: only those do
// not excuse the program in the judge's eyes.
TEST(Unexamined, OnlyFieldsTheProtocolDoesNotLookAt) {
    // A data frame whose body is `body` bytes long.
    auto frame_of = [](int body) {
        // Only the length field varies from row to row, as it is what the verdict on a type or
        // body fault depends on.
        return make_frame(Bytes{0x37, 0x00, low_byte(body), low_byte(body >> 8)});
    };
    struct Case {
        const char* fault;
        const char* answer;
        int index;
        int count;
        int body;
        bool unexamined;
    };
    // The same fault can go either way depending on answer, frame and body length. The top bit of
    // the length does not count: 0x8124 still reads as 292 and passes, while 0x8123 reads as 291
    // and does not. On chunk frame 0, type=3 passes with a body of 36 and fails with 35.
    const Case cases[] = {
        {"greeting1:crc", "greeting", 0, 2, 8, true},      {"greeting2:marker", "greeting", 1, 2, 4, true},
        {"greeting1:type=16", "greeting", 0, 2, 8, true},  {"greeting1:drop", "greeting", 0, 2, 8, false},
        {"greeting1:more", "greeting", 0, 2, 8, false},    {"getdisk/0:crc", "getdisk", 0, 2, 24, false},
        {"chunk/1:top-bit", "chunk", 1, 4, 292, true},     {"getdisk/0:top-bit", "getdisk", 0, 2, 24, true},
        {"chunk/1:body=0x8124", "chunk", 1, 4, 292, true}, {"chunk/1:body=0x8123", "chunk", 1, 4, 292, false},
        {"chunk/1:body=100", "chunk", 1, 4, 292, false},   {"dirdl/0:type=3", "dirdl", 0, 3, 40, true},
        {"dirdl/0:type=3", "dirdl", 0, 3, 19, false},      {"chunk/0:type=3", "chunk", 0, 2, 36, true},
        {"chunk/0:type=3", "chunk", 0, 2, 35, false},      {"chunk/0:type=0", "chunk", 0, 2, 20, true},
        {"chunk/1:type=0", "chunk", 1, 3, 292, true},      {"chunk/1:type=3", "chunk", 1, 3, 292, false},
        {"chunk/last:type=16", "chunk", 2, 3, 4, false},   {"getdisk/0:type=3", "getdisk", 0, 2, 24, false},
        {"ping1:type=16", "ping", 0, 2, 24, false},
    };
    for (const Case& c : cases) {
        Fault fault = parse_fault(c.fault);
        EXPECT_EQ(unexamined(fault, c.answer, c.index, c.count, frame_of(c.body)), c.unexamined)
            << c.fault << " on a body of " << c.body;
    }
}

}  // namespace
}  // namespace camera
