// SPDX-License-Identifier: MIT
// Collecting a folder listing from its run of frames, and finding its
// entries within what arrived.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "link/frame.h"
#include "protocol/listing.h"
#include "pty_peer.h"

namespace {

std::string bytes_from(int first, size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(first + static_cast<int>(i));
    return s;
}

const std::string header(20, 'H');

class Listing : public ::testing::Test {
protected:
    pty_peer peer;
    unsigned char listing[listing_size];
    std::string trace;

    // The camera writes from its own thread: a pseudo-terminal holds only a
    // few kilobytes, as a line holds none.
    int collect(const std::string& frames) {
        std::thread camera([&] { peer.write_bytes(frames); });
        testing::internal::CaptureStdout();
        int length = getdir(listing);
        std::fflush(stdout);
        camera.join();
        trace = testing::internal::GetCapturedStdout();
        return length;
    }
    // The trace without its 300-byte frame dumps.
    std::string lines(size_t dumps) {
        std::string rest = trace;
        std::string text;
        size_t at = 0;
        for (size_t d = 0; d < dumps; ++d) {
            size_t dump = rest.find('\xC0', at);
            if (dump == std::string::npos) break;
            text += rest.substr(at, dump - at);
            at = dump + frame_size;
        }
        return text + rest.substr(at);
    }
};

TEST_F(Listing, SingleDataFrame) {
    std::string data = bytes_from(3, 100);
    int length = collect(camera_frame(0x05, header + data) + camera_frame(0x03, "\x01\0\0\0"));
    EXPECT_EQ(100, length);
    EXPECT_EQ(0, std::memcmp(data.data(), listing, 100));
    EXPECT_EQ("\nlen = 100 packet= 192", lines(2));
    EXPECT_EQ(600 + 22u, trace.size()) << "two frames dumped";
}

TEST_F(Listing, ManyFramesStoredBackToBack) {
    std::string first = bytes_from(1, 272), second = bytes_from(90, 292), third = bytes_from(7, 10);
    int length = collect(camera_frame(0x05, header + first) + camera_frame(0x05, second) +
                         camera_frame(0x05, "") + camera_frame(0x05, third) + camera_frame(0x03, "x"));
    EXPECT_EQ(574, length);
    EXPECT_EQ(first + second + third, std::string(reinterpret_cast<char*>(listing), 574));
    EXPECT_EQ("\nlen = 272 packet= 192\nlen = 564 packet= 192\nlen = 564 packet= 192\nlen = 574 packet= 192",
              lines(5));
}

TEST_F(Listing, FirstFrameOfJustTheHeaderContributesNothing) {
    std::memset(listing, 0x77, sizeof listing);
    int length =
        collect(camera_frame(0x05, header) + camera_frame(0x05, "\x04rest") + camera_frame(0x03, ""));
    EXPECT_EQ(5, length);
    EXPECT_EQ(4, entry_count(listing));
    EXPECT_EQ(0x77, listing[5]) << "nothing behind the listing is touched";
}

TEST_F(Listing, BodiesBeyondTheFrameAreBounded) {
    // A first frame below the header and a body length above what a frame
    // holds: nothing from outside a frame's body is taken.
    std::string short_first = camera_frame(0x05, "abc");
    std::string oversized = camera_frame(0x05, bytes_from(0, 292));
    oversized[3] = '\xFF';
    oversized[4] = '\x7F';
    // A frame that lies, with a good CRC: a damaged one is not used at all.
    int sum = crc_from_table(reinterpret_cast<const unsigned char*>(oversized.data()) + 1);
    oversized[297] = static_cast<char>(sum & 0xFF);
    oversized[298] = static_cast<char>(sum >> 8);
    int length = collect(short_first + oversized + camera_frame(0x03, ""));
    EXPECT_EQ(292, length);
    EXPECT_EQ(bytes_from(0, 292), std::string(reinterpret_cast<char*>(listing), 292));
}

TEST_F(Listing, DataPastTheBufferIsReadAndDropped) {
    std::string frames = camera_frame(0x05, header + bytes_from(0, 272));
    int frames_of_data = 110;  // 272 + 110 * 292 bytes, more than the buffer holds
    for (int i = 0; i < frames_of_data; ++i) frames += camera_frame(0x05, bytes_from(i, 292));
    frames += camera_frame(0x03, "");
    std::string after = camera_frame(0x07, "next");
    int length = collect(frames + after);
    EXPECT_EQ(listing_size, length);
    EXPECT_EQ(0x03, raw_data[2]) << "stopped at the closing frame";
    EXPECT_EQ(300, read_frame());
    EXPECT_EQ(0x07, raw_data[2]) << "the exchange stayed in step";
}

TEST_F(Listing, ATimeOutEndsTheTransferWithWhatArrived) {
    std::string data = bytes_from(1, 50);
    int length = collect(camera_frame(0x05, header + data) + camera_frame(0x05, "tail").substr(0, 120));
    EXPECT_EQ(50, length);
    EXPECT_NE(std::string::npos, trace.find("Timeout expired")) << trace;
    EXPECT_EQ(std::string::npos, lines(2).find("len =")) << "no length line after a timed-out read";
}

TEST_F(Listing, NothingArrivedMeansAnEmptyListing) {
    EXPECT_EQ(0, collect(""));
    EXPECT_EQ(300 + 61u, trace.size()) << "the time-out line and the dump of whatever the buffer held";
}

TEST(EntryNames, OnlyWhatArrivedIsVisited) {
    unsigned char listing[listing_size];
    std::memset(listing, 'Z', sizeof listing);  // an older listing's tail, no NUL anywhere
    std::memcpy(listing + 21 * 2 + 11, "CTG_0001", 9);
    std::memcpy(listing + 21 * 3 + 11, "NONUL", 5);  // cut off by the end of what arrived
    int arrived = 21 * 3 + 11 + 5;
    entry_name name{};
    ASSERT_TRUE(find_entry_name(listing, arrived, 2, &name));
    EXPECT_EQ("CTG_0001", std::string(name.text, static_cast<size_t>(name.length)));
    ASSERT_TRUE(find_entry_name(listing, arrived, 3, &name));
    EXPECT_EQ("NONUL", std::string(name.text, static_cast<size_t>(name.length)));
    EXPECT_FALSE(find_entry_name(listing, arrived, 4, &name));
    EXPECT_FALSE(find_entry_name(listing, 0, 2, &name));
    // The highest entry a count of 255 reaches, in a full buffer.
    ASSERT_TRUE(find_entry_name(listing, listing_size, 254, &name));
    EXPECT_EQ(listing_size - (21 * 254 + 11), name.length);
}

// A listing's first bytes serve in place of the whole when they hold every
// byte the walk reads: the count, each visited name's first byte, and the
// name up to its NUL or its kept characters.
TEST(EntryNames, FirstBytesServeOnlyWhenTheyHoldEveryNameTheWalkReads) {
    static unsigned char listing[listing_size];
    std::memset(listing, 0, sizeof listing);
    listing[0] = 5;
    std::memcpy(listing + 21 * 2 + 11, "CTG_0001", 9);       // ends at 62 with its NUL
    listing[21 * 3 + 11] = skip_marker;                      // at 74, a deleted entry
    std::memcpy(listing + 21 * 4 + 11, "AUT_0001.JPG", 12);  // 95 to 106, no NUL before 107
    struct {
        int length;
        bool serves;
    } cases[] = {
        {0, false},           {61, false},  // entry 2's NUL not yet in
        {74, false},                        // entry 3 begins at the end
        {75, false},                        // entry 3 deleted; entry 4 not in
        {106, false},                       // 11 characters of entry 4, no NUL
        {107, true},                        // its 12 kept characters
        {listing_size, true},
    };
    for (const auto& c : cases) EXPECT_EQ(listing_decides_walk(listing, c.length), c.serves) << c.length;
    // Of a deleted entry only the marker is read, whatever follows it.
    listing[0] = 4;
    std::memset(listing + 21 * 3 + 12, 'X', 20);
    EXPECT_TRUE(listing_decides_walk(listing, 75));
    EXPECT_FALSE(listing_decides_walk(listing, 74));
    // A count that visits nothing needs only the count.
    listing[0] = 2;
    EXPECT_TRUE(listing_decides_walk(listing, 1));
}

}  // namespace
