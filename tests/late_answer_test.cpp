// SPDX-License-Identifier: MIT
// An answer that comes after the program gave its request up and wrote the
// next one: the camera's late answer to the earlier request, whose content
// is not the answer to this one.  Nothing of it may be taken for this
// exchange's answer: not a listing's first frame, not a reply's handle.
// The camera here is a pseudo-terminal the test writes to, so the late
// answer can differ from the one that follows it, as a real camera's may.
// What the reader knows of late answers lasts the process, which is why
// these tests have a binary of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "driver/session/reply_pair.h"
#include "link/checked_reader.h"
#include "link/frame.h"
#include "link/late_answers.h"
#include "link/serial_port.h"
#include "protocol/listing.h"
#include "protocol/requests.h"
#include "pty_peer.h"

namespace {

constexpr unsigned char type_data = 0x05;
// A request frame holds its handle from frame byte 21 on.
constexpr size_t request_handle_at = 1 + parameters_at;

std::string handle_bytes(const unsigned char* handle) {
    return {reinterpret_cast<const char*>(handle), handle_size};
}

// A reply pair as the camera sends it: the reply with `handle` in its
// field, then the camera's acknowledgement.
std::string reply_pair_with(const std::string& handle) {
    std::string body(reply_field - body_start, '\0');
    return camera_frame(type_data, body + handle) + camera_frame(type_ack, "\x01");
}

// A one-frame listing answer whose entries are `entries`.
std::string listing_answer(const std::string& entries) {
    return camera_frame(type_data, std::string(listing_header, 'H') + entries) +
           camera_frame(type_ack, "\x01");
}

class LateAnswer : public ::testing::Test {
protected:
    pty_peer peer;

    void SetUp() override { late_answers_begin(); }

    // Lets pass more than the time a prompt answer to the request just
    // written may take to begin, so that what the camera writes next is
    // late for it: whatever the machine's load, the wait is only longer.
    static void let_a_prompt_answers_time_pass() {
        auto prompt = std::chrono::nanoseconds(2LL * frame_size * serial.ByteNanoseconds());
        std::this_thread::sleep_for(prompt + std::chrono::milliseconds(1000));
    }
};

TEST_F(LateAnswer, ListingFrameOfAnEarlierRequestIsNoFirstFrameOfThisListing) {
    unsigned char listing[listing_size];
    const unsigned char first_folder[handle_size] = {1, 0, 0, 0};
    const unsigned char second_folder[handle_size] = {2, 0, 0, 0};
    const std::string first_entries = "first folder's entries";
    const std::string second_entries = "second folder's entry";

    // The first folder's listing never comes in time: given up.
    send_dirdl(first_folder);
    ASSERT_EQ(0, getdir(listing));
    send_ack();
    // The second folder is asked for; then the first one's listing comes,
    // late, and the second one's after it.
    send_dirdl(second_folder);
    let_a_prompt_answers_time_pass();
    peer.write_bytes(listing_answer(first_entries) + listing_answer(second_entries));
    EXPECT_EQ(0, getdir(listing)) << "the late listing was taken for this one";
    EXPECT_FALSE(listing_whole());
    send_ack();

    // Asked again, the second folder's own listing is the one that lands.
    send_dirdl(second_folder);
    peer.write_bytes(listing_answer(second_entries));
    int length = getdir(listing);
    send_ack();
    EXPECT_TRUE(listing_whole());
    EXPECT_EQ(second_entries, std::string(reinterpret_cast<char*>(listing), static_cast<size_t>(length)));
    // The camera saw each request name its own folder.
    std::string requests = peer.drain();
    ASSERT_EQ(6u * frame_size, requests.size()) << "three requests, each with its acknowledgement";
    for (size_t i = 0; i < 3; ++i) {
        const unsigned char* asked = i == 0 ? first_folder : second_folder;
        EXPECT_EQ(handle_bytes(asked), requests.substr(2 * i * frame_size + request_handle_at, handle_size))
            << "request " << i + 1;
    }
}

TEST_F(LateAnswer, OpenReplyOfAnEarlierRequestGivesThisOpenNoHandle) {
    const char* path = "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG";
    const unsigned char open_command = nameforfile_str[command_at];
    const std::string first_handle("\x03\0\0\0", 4), second_handle("\x04\0\0\0", 4),
        third_handle("\x05\0\0\0", 4);
    frame_counts counts;
    auto read_open_reply = [&] {
        read_reply(counts);
        take_handle(current_handle);
        read_reply_end(counts);
        return close_reply_pair(reply_fields::used);
    };

    // The first open's reply never comes in time: given up.
    send_nameforfile(path);
    ASSERT_FALSE(read_open_reply());
    // The open is written again; then the first open's reply comes, late,
    // and the second one's after it.
    send_nameforfile(path);
    let_a_prompt_answers_time_pass();
    peer.write_bytes(reply_pair_with(first_handle) + reply_pair_with(second_handle));
    EXPECT_FALSE(read_open_reply()) << "the late reply was taken for this open's, handle "
                                    << static_cast<int>(current_handle[0]);

    // The open written a third time has its own reply, and the file is
    // asked for with the handle of that reply.
    peer.drain();
    send_nameforfile(path);
    peer.write_bytes(reply_pair_with(third_handle));
    ASSERT_TRUE(read_open_reply());
    send_prepfdl(current_handle);
    std::string requests = peer.drain();
    ASSERT_EQ(3u * frame_size, requests.size()) << "the open, its acknowledgement, the size request";
    EXPECT_EQ(third_handle, requests.substr(2 * frame_size + request_handle_at, handle_size));

    // What the two late replies opened is owed a release, oldest first.
    unsigned char late[frame_size];
    ASSERT_TRUE(next_late_reply(open_command, late));
    EXPECT_EQ(first_handle, std::string(reinterpret_cast<char*>(late) + reply_field, handle_size));
    ASSERT_TRUE(next_late_reply(open_command, late));
    EXPECT_EQ(second_handle, std::string(reinterpret_cast<char*>(late) + reply_field, handle_size));
    EXPECT_FALSE(next_late_reply(open_command, late));
}

}  // namespace
