// SPDX-License-Identifier: MIT
// Expected bytes on the line, for comparing with Result::received and
// Result::sent.  Requests are laid out as the protocol's table of messages
// as sent has them; frames get markers, zero fill and the CRC from
// link/frame_format.
//
//     using namespace e2e::bytes;
//     std::string h = handle("01000000");
//     std::string expected = wakeup() + program_ack(0) + speed_attempt(4) + program_ack(0x37) +
//                            unknown1(1) + program_ack(1) + ... + closing();
#pragma once

#include <cstdint>
#include <string>

namespace e2e::bytes {

// "C0 00 03" and "c00003" alike; blanks and middle dots are ignored.
std::string from_hex(const std::string& text);
// Upper-case hexadecimal with a blank between bytes, for failure messages.
std::string to_hex(const std::string& bytes);

// A 300-byte frame whose frame bytes 1 to N are `message`.
std::string frame(const std::string& message);
// The program's acknowledgement frame carrying `count`.
std::string program_ack(std::uint8_t count);

std::string wakeup();   // 00 53 55 55 55 55
std::string closing();  // 00 01 00 00
std::string ping();     // the ping message frame
// 00, the speed switch command 42 i, 53 and the ping frame.
std::string speed_attempt(int index);

std::string le32(std::uint32_t value);
std::string handle(const std::string& hex8);  // four handle bytes in line order

std::string unknown1(std::uint8_t seq);
std::string getdisk(std::uint8_t seq);
std::string usedisk(std::uint8_t seq);
std::string namefordir(std::uint8_t seq, const std::string& path);
std::string nameforfile(std::uint8_t seq, const std::string& path);
std::string prepdirdl(std::uint8_t seq, const std::string& handle);
std::string prepfdl(std::uint8_t seq, const std::string& handle);
std::string dirdl(std::uint8_t seq, const std::string& handle);
std::string forgetd(std::uint8_t seq, const std::string& handle);
std::string forgetf(std::uint8_t seq, const std::string& handle);
std::string chunk(std::uint8_t seq, const std::string& handle, std::uint32_t length);

// Each request followed by the program's acknowledgement carrying its
// sequence: the program's share of one request exchange.
std::string exchange(const std::string& request_frame, std::uint8_t seq);

constexpr char root_path[] = "REMOVABLE_1:\\DC97";

}  // namespace e2e::bytes
