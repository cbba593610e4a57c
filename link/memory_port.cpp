// SPDX-License-Identifier: MIT
// The port over a script in memory (see memory_port.h).  The same class and
// members as serial_port.cpp; a program links one or the other.
#include "link/memory_port.h"

#include <cstring>
#include <utility>

#include "link/serial_port.h"

BSerialPort serial;

namespace {

// Stands for a descriptor: the port is open while fd_ is not negative.
constexpr int script_descriptor = 0;

std::vector<memory_piece> script;
std::size_t piece_index = 0;  // the piece being read
std::size_t piece_at = 0;     // bytes of it already read
bool silence_served = false;  // the silence after the current piece
// The record: every event's bytes one after the other in one buffer, which
// grows by doubling instead of a string per frame.
struct noted_event {
    memory_event::kind_type kind;
    std::size_t from, size;
};
std::string noted_bytes;
std::vector<noted_event> noted;
std::vector<memory_event> record;  // what memory_port_record last gave
void (*answer_writes)(const unsigned char*, std::size_t) = nullptr;

void note(memory_event::kind_type kind, const void* bytes, std::size_t count) {
    noted_bytes.append(static_cast<const char*>(bytes), count);
    // Consecutive reads are one event: a frame read in pieces is one run of bytes.
    if (kind == memory_event::received && !noted.empty() && noted.back().kind == memory_event::received) {
        noted.back().size += count;
        return;
    }
    noted.push_back({kind, noted_bytes.size() - count, count});
}

// The bytes of the current piece not read yet; moves to the next piece
// once this one is read and its silence, if any, has been served.  0 when
// a silence is due now or the script has ended.
std::size_t arrived() {
    while (piece_index < script.size()) {
        const memory_piece& piece = script[piece_index];
        if (piece_at < piece.bytes.size()) return piece.bytes.size() - piece_at;
        if (piece.silence_after && !silence_served) {
            silence_served = true;
            return 0;
        }
        ++piece_index;
        piece_at = 0;
        silence_served = false;
    }
    return 0;
}

}  // namespace

void memory_port_load(std::vector<memory_piece> pieces) {
    script = std::move(pieces);
    piece_index = 0;
    piece_at = 0;
    silence_served = false;
    noted_bytes.clear();
    noted.clear();
    record.clear();
    answer_writes = nullptr;
    serial.RestoreFromSignal();
}

void memory_port_append(memory_piece piece) { script.push_back(std::move(piece)); }

void memory_port_on_write(void (*answer)(const unsigned char*, std::size_t)) { answer_writes = answer; }

const std::vector<memory_event>& memory_port_record() {
    record.clear();
    for (const noted_event& e : noted) record.push_back({e.kind, {noted_bytes.data() + e.from, e.size}});
    return record;
}

// Nothing to release: the script stays for the record.
BSerialPort::~BSerialPort() { fd_ = -1; }

void BSerialPort::RestoreFromSignal() { fd_ = -1; }

int BSerialPort::Open(const char* port_name) {
    std::strncpy(device_, port_name ? port_name : "", sizeof device_ - 1);
    fd_ = script_descriptor;
    return 1;
}

// No modem lines in memory, as on a pseudo-terminal.
int BSerialPort::ClearToSend() const { return -1; }

// No line, no time on it.
int64_t BSerialPort::ByteNanoseconds() const { return 0; }
int64_t BSerialPort::SilentNanoseconds() const { return 0; }
int64_t BSerialPort::WaitLeftNanoseconds() const { return 0; }

int BSerialPort::SetDataBits(data_bits) { return 0; }
int BSerialPort::SetStopBits(stop_bits) { return 0; }
int BSerialPort::SetParityMode(parity_mode) { return 0; }
int BSerialPort::SetFlowControl(uint32_t) { return 0; }
int BSerialPort::SetDataRate(data_rate) { return 0; }

// What has arrived and is not read yet is dropped; the rest of the script
// is still to come.
void BSerialPort::ClearInput() {
    if (fd_ >= 0 && arrived() > 0) piece_at = script[piece_index].bytes.size();
}

void BSerialPort::ClearOutput() {}

int BSerialPort::SetTimeout(int64_t microseconds) {
    timeout_us_ = microseconds;
    return 0;
}

int BSerialPort::SetBlocking(bool blocking) {
    blocking_ = blocking;
    return 0;
}

ssize_t BSerialPort::WaitForInput(size_t, bool) {
    std::size_t waiting = fd_ >= 0 ? arrived() : 0;
    if (waiting == 0) note(memory_event::timed_out, "", 0);
    return static_cast<ssize_t>(waiting);
}

// Delivers from the bytes that have arrived together, as the device port
// does; never reaches past a silence or into bytes still to come.
ssize_t BSerialPort::Read(void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    std::size_t here = 0;
    if (piece_index < script.size()) here = script[piece_index].bytes.size() - piece_at;
    std::size_t got = count < here ? count : here;
    if (got > 0) std::memcpy(buffer, script[piece_index].bytes.data() + piece_at, got);
    piece_at += got;
    note(memory_event::received, buffer, got);
    return static_cast<ssize_t>(got);
}

ssize_t BSerialPort::Write(const void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    note(memory_event::written, buffer, count);
    if (answer_writes) answer_writes(static_cast<const unsigned char*>(buffer), count);
    return static_cast<ssize_t>(count);
}
