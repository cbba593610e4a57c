// SPDX-License-Identifier: MIT
// The checked frame reader on a real pseudo-terminal: a damaged frame is
// told as such, and the next good frame is found after it whatever the
// damage did to the bytes between.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/serial_port.h"
#include "pty_peer.h"

namespace {

std::string frame_text() { return std::string(reinterpret_cast<char*>(raw_data), frame_size); }

struct DamageCase {
    const char* name;
    std::string (*damage)(const std::string& frame);
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

std::string bit_flipped(const std::string& f) {
    std::string d = f;
    d[150] = static_cast<char>(d[150] ^ 0x10);
    return d;
}
std::string byte_doubled(const std::string& f) { return f.substr(0, 151) + f.substr(150); }
std::string byte_lost(const std::string& f) { return f.substr(0, 150) + f.substr(151); }
std::string end_marker_lost(const std::string& f) { return f.substr(0, 299); }
// A start marker inside the damaged bytes that does not begin a frame.
std::string false_start(const std::string& f) { return f.substr(0, 100) + "\xC0" + f.substr(101, 150); }

class DamagedFrame : public ::testing::TestWithParam<DamageCase> {
protected:
    pty_peer peer;
};

TEST_P(DamagedFrame, IsToldAndTheNextGoodFrameIsFoundAfterIt) {
    std::string first = camera_frame(0x10, "first frame");
    std::string second = camera_frame(0x10, "second frame", 0x22);
    std::string closing = camera_frame(type_ack, "\x01", 0x23);
    drop_waiting_input();
    peer.write_bytes(GetParam().damage(first) + second + closing);
    testing::internal::CaptureStdout();
    int damaged = read_frame();
    frame_state damaged_state = last_frame;
    int next = read_frame();
    frame_state next_state = last_frame;
    std::string next_text = frame_text();
    int end = read_frame();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(damaged, frame_size);
    EXPECT_EQ(damaged_state, frame_state::damaged);
    EXPECT_EQ(next, frame_size);
    EXPECT_EQ(next_state, frame_state::good);
    EXPECT_EQ(next_text, second);
    EXPECT_EQ(end, frame_size);
    EXPECT_TRUE(last_frame_ends_answer());
    EXPECT_EQ(out, "") << "no time-out on the way";
}

const DamageCase damage_cases[] = {
    {"BitFlipped", bit_flipped},        {"ByteDoubled", byte_doubled},     {"ByteLost", byte_lost},
    {"EndMarkerLost", end_marker_lost}, {"FalseStartMarker", false_start},
};

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFrame, ::testing::ValuesIn(damage_cases),
                         [](const ::testing::TestParamInfo<DamageCase>& param_info) {
                             return param_info.param.name;
                         });

// The first frame of a listing (a 20-byte header) or a chunk answer (36)
// is data of any type; only one of the acknowledgement type too short to
// hold the header is the camera's acknowledgement, an answer with nothing
// in it.  One whose body is exactly the header begins the answer.
TEST(FirstFrameOfAnAnswer, BeginsItUnlessAnAcknowledgementTooShortForItsHeader) {
    struct begin_case {
        unsigned char type;
        std::size_t body;
        int header;
        bool begins;
    };
    const begin_case cases[] = {
        {type_ack, 20, 20, true},  {type_ack, 36, 36, true}, {type_ack, 19, 20, false},
        {type_ack, 35, 36, false}, {type_ack, 0, 36, false}, {0x10, 0, 36, true},
    };
    pty_peer peer;
    for (const begin_case& c : cases) {
        drop_waiting_input();
        peer.write_bytes(camera_frame(c.type, std::string(c.body, 'h')));
        testing::internal::CaptureStdout();
        read_frame();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(last_frame, frame_state::good);
        EXPECT_EQ(last_frame_begins_answer(c.header), c.begins)
            << "type " << int{c.type} << ", body " << c.body << ", header " << c.header;
    }
}

class AnswerEnd : public ::testing::Test {
protected:
    pty_peer peer;
};

// After damage the rest of an answer is read to its acknowledgement frame,
// and the next exchange begins with its own first frame.
TEST_F(AnswerEnd, IsTheNextGoodAcknowledgementFrame) {
    drop_waiting_input();
    peer.write_bytes(byte_lost(camera_frame(0x10, "a")) + camera_frame(0x10, "b") +
                     camera_frame(type_ack, "") + camera_frame(0x10, "next answer"));
    testing::internal::CaptureStdout();
    read_frame();
    EXPECT_EQ(last_frame, frame_state::damaged);
    EXPECT_TRUE(read_to_answer_end());
    read_frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(last_frame, frame_state::good);
    EXPECT_EQ(frame_text(), camera_frame(0x10, "next answer"));
}

// Without an acknowledgement frame a quiet line ends the answer, without the
// time-out message.
TEST_F(AnswerEnd, IsAQuietLineWhenNoAcknowledgementComes) {
    drop_waiting_input();
    peer.write_bytes(bit_flipped(camera_frame(0x10, "a")) + bit_flipped(camera_frame(type_ack, "")));
    testing::internal::CaptureStdout();
    read_frame();
    EXPECT_FALSE(read_to_answer_end());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Bytes left over from an earlier exchange are dropped before a request.
TEST_F(AnswerEnd, BytesWaitingBeforeARequestAreDropped) {
    drop_waiting_input();
    peer.write_bytes(camera_frame(0x10, "stale").substr(0, 120));
    testing::internal::CaptureStdout();
    read_frame();  // times out with the 120 bytes
    testing::internal::GetCapturedStdout();
    peer.write_bytes(camera_frame(0x10, "stale").substr(120, 80));
    usleep(50000);
    drop_waiting_input();
    peer.write_bytes(camera_frame(0x10, "fresh"));
    testing::internal::CaptureStdout();
    read_frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(last_frame, frame_state::good);
    EXPECT_EQ(frame_text(), camera_frame(0x10, "fresh"));
}

// Bytes that came with a frame and were taken from the device with it are
// dropped before a request as well.
TEST_F(AnswerEnd, BytesThatCameWithTheLastFrameAreDroppedBeforeARequest) {
    drop_waiting_input();
    peer.write_bytes(camera_frame(type_ack, "") + camera_frame(0x10, "stale").substr(0, 150));
    usleep(50000);
    testing::internal::CaptureStdout();
    read_frame();
    drop_waiting_input();
    peer.write_bytes(camera_frame(0x10, "fresh"));
    read_frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(last_frame, frame_state::good);
    EXPECT_EQ(frame_text(), camera_frame(0x10, "fresh"));
}

// After a full data frame the reader looks on into the frames that should
// follow it; when none come, the frame is still read whole, without a
// time-out.
TEST_F(AnswerEnd, AFrameThatShouldHaveAFollowerIsReadWholeWhenNoneComes) {
    drop_waiting_input();
    std::string frame = camera_frame(0x10, std::string(max_body, 'x'));
    std::thread sender([&] {
        peer.write_bytes(frame.substr(0, 100));
        usleep(40000);
        peer.write_bytes(frame.substr(100));
    });
    testing::internal::CaptureStdout();
    int got = read_frame();
    std::string out = testing::internal::GetCapturedStdout();
    sender.join();
    EXPECT_EQ(got, frame_size);
    EXPECT_EQ(last_frame, frame_state::good);
    EXPECT_EQ(frame_text(), frame);
    EXPECT_EQ(out, "");
}

// The bytes passed over as damaged tell how many frames the damage took, as
// the line delivered them: the frames between good ones, and at a quiet end
// the damaged closing frame with what came before it.  The bytes
// themselves are kept as they came, for a repair of the frames among them.
std::vector<long long> passed_over_seen;
std::vector<std::string> passed_over_kept;
std::string kept_bytes(long long bytes) {
    const unsigned char* kept = passed_over_bytes(bytes);
    return kept == nullptr ? "(not kept)" : std::string(reinterpret_cast<const char*>(kept), bytes);
}
void note_passed_over(long long bytes) {
    passed_over_seen.push_back(bytes);
    passed_over_kept.push_back(kept_bytes(bytes));
}

TEST_F(AnswerEnd, TellsTheBytesPassedOverBeforeEachGoodFrame) {
    std::string f = camera_frame(0x10, "data");
    drop_waiting_input();
    // The first damaged frame is read on its own, as a chunk's reader
    // meets it; then one good frame, two damaged ones (one a byte short),
    // a good one, a byte-doubled one, and the damaged closing frame, with
    // a start marker in its body where the search waits for a frame that
    // never comes whole.
    std::string close = bit_flipped(camera_frame(type_ack, std::string("\x01\xC0\x02", 3)));
    peer.write_bytes(bit_flipped(f) + f + byte_lost(f) + bit_flipped(f) + f + byte_doubled(f) + close);
    passed_over_seen.clear();
    passed_over_kept.clear();
    testing::internal::CaptureStdout();
    read_frame();
    answer_end end = read_to_answer_close(note_passed_over);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(passed_over_seen, (std::vector<long long>{300, 599}));
    EXPECT_EQ(end.how, answer_close::damaged_close);
    EXPECT_EQ(end.good_frames, 2);
    EXPECT_EQ(end.passed_over_last, 601);
    EXPECT_TRUE(passed_over_kept ==
                (std::vector<std::string>{bit_flipped(f), byte_lost(f) + bit_flipped(f)}));
    EXPECT_TRUE(kept_bytes(end.passed_over_last) == byte_doubled(f) + close);
    EXPECT_EQ(passed_over_bytes(end.passed_over_last + 1), nullptr) << "only the bytes of the last run";
}

// The greeting: the second frame is the 300 bytes after the first, whatever
// they hold; when a byte of the first was lost on the line, the second
// still counts where it lies whole; when it never comes whole, the reader
// times out.
struct GreetingCase {
    const char* name;
    std::string (*first)(const std::string& frame);
    std::string (*second)(const std::string& frame);
    int result;                                            // of the second read
    std::string (*read)(const std::string& second_frame);  // raw_data after it
};

void PrintTo(const GreetingCase& c, std::ostream* out) { *out << c.name; }

std::string as_sent(const std::string& f) { return f; }
std::string cut_short(const std::string& f) { return f.substr(0, 120); }

class GreetingFrames : public ::testing::TestWithParam<GreetingCase> {
protected:
    pty_peer peer;
};

TEST_P(GreetingFrames, AreTheNextFramesWorthOfBytes) {
    const GreetingCase& c = GetParam();
    std::string first = camera_frame(0x10, "greeting");
    std::string second = camera_frame(type_ack, "\x01", 0x22);
    drop_waiting_input();
    peer.write_bytes(c.first(first) + c.second(second));
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_frame(), frame_size);
    EXPECT_EQ(read_following_frame(), c.result);
    std::string text = frame_text();
    std::string out = testing::internal::GetCapturedStdout();
    if (c.result == frame_size) {
        EXPECT_EQ(text, c.read(second));
        EXPECT_EQ(out, "");
    } else {
        EXPECT_NE(out.find("Timeout expired"), std::string::npos);
    }
}

const GreetingCase greeting_cases[] = {
    {"BothWithBadCrcs", bit_flipped, bit_flipped, frame_size, bit_flipped},
    {"FirstGoodSecondDamaged", as_sent, bit_flipped, frame_size, bit_flipped},
    {"FirstDoubledAByte", byte_doubled, as_sent, frame_size,
     [](const std::string& f) { return std::string(1, f[299]) + f.substr(0, 299); }},
    {"FirstLostAByte", byte_lost, as_sent, frame_size, as_sent},
    {"SecondCutShort", bit_flipped, cut_short, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Greeting, GreetingFrames, ::testing::ValuesIn(greeting_cases),
                         [](const ::testing::TestParamInfo<GreetingCase>& param_info) {
                             return param_info.param.name;
                         });

TEST(FramesPassedOver, CountsFramesOfAboutTheirSizeOnTheLine) {
    struct count_case {
        long long bytes;
        int frames;
    };
    const count_case cases[] = {{0, 0},    {300, 1},  {299, 1}, {301, 1}, {599, 2},  {601, 2},     {9000, 30},
                                {150, -1}, {450, -1}, {20, -1}, {330, 1}, {331, -1}, {1000000, -1}};
    for (const count_case& c : cases) EXPECT_EQ(frames_passed_over(c.bytes), c.frames) << c.bytes << " bytes";
}

}  // namespace
