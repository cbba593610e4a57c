// SPDX-License-Identifier: MIT

#include "tools/camera/request_check.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace camera {
namespace {

// Frame bytes 1 to N of every request, one group per field, written as the
// protocol's table of messages has them.  ss: message sequence, ll: body or
// message length (low byte; the 00 that follow in its group carry the high
// bytes), h0-h3: handle, c0-c3: chunk length, path: the path's bytes.
struct Layout {
    RequestKind kind;
    const char* name;
    // Groups are separated by a middle dot and hold space-separated tokens. The third group must
    // stay the command code, low byte first, because kind_of_command reads it by position.
    const char* groups;
};

// Each kind has one row, and the command codes must differ, since the first match wins. Literal
// lengths count the bytes after the first four: ping has 16 message bytes, so its length is 16 - 4
// = 12, written 0C.
const Layout layouts[] = {
    {RequestKind::ping, "ping", "00 10 0C 00 · 00 00 00 00 · 31 00 · 01 60 · 0C 00 00 00"},
    {RequestKind::unknown1, "unknown1",
     "00 10 10 00 · 00 00 00 00 · 1E 00 · 01 60 · 10 00 00 00 · ss 00 00 00"},
    {RequestKind::getdisk, "getdisk",
     "00 10 14 00 · 00 00 00 00 · 18 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · 1E 00 00 00"},
    {RequestKind::usedisk, "usedisk",
     "00 10 21 00 · 00 00 00 00 · 14 00 · 21 A0 · 21 00 00 00 · ss 00 00 00 · "
     "52 45 4D 4F 56 41 42 4C 45 5F 31 3A · 00 00 00 00 00"},
    {RequestKind::namefordir, "namefordir",
     "00 10 ll 00 · 00 00 00 00 · 02 00 · 21 A0 · ll 00 00 00 · ss 00 00 00 · path · 00"},
    {RequestKind::nameforfile, "nameforfile",
     "00 10 ll 00 · 00 00 00 00 · 01 00 · 41 A0 · ll 00 00 00 · ss 00 00 00 · 01 00 00 00 · path · 00"},
    {RequestKind::prepdirdl, "prepdirdl",
     "00 10 14 00 · 00 00 00 00 · 04 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3"},
    {RequestKind::prepfdl, "prepfdl",
     "00 10 14 00 · 00 00 00 00 · 17 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3"},
    {RequestKind::dirdl, "dirdl",
     "00 10 1C 00 · 00 00 00 00 · 2A 00 · 81 A0 · 1C 00 00 00 · ss 00 00 00 · h0 h1 h2 h3 · E8 03 00 00 · "
     "00 00 00 00"},
    {RequestKind::forgetd, "forgetd",
     "00 10 14 00 · 00 00 00 00 · 03 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3"},
    {RequestKind::forgetf, "forgetf",
     "00 10 14 00 · 00 00 00 00 · 11 00 · 01 60 · 14 00 00 00 · ss 00 00 00 · h0 h1 h2 h3"},
    {RequestKind::chunk, "chunk",
     "00 10 18 00 · 00 00 00 00 · 12 00 · 01 60 · 18 00 00 00 · ss 00 00 00 · h0 h1 h2 h3 · c0 c1 c2 c3"},
};

const Layout& layout_of(RequestKind kind) {
    for (const Layout& l : layouts)
        if (l.kind == kind) return l;
    return layouts[0];
}

std::vector<std::string> split_groups(const std::string& text) {
    std::vector<std::string> groups;
    // The middle dot takes two bytes in UTF-8, so the search steps on by dot.size(), not by one.
    const std::string dot = "\xC2\xB7";
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(dot, start);
        groups.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return groups;
        start = at + dot.size();
    }
}

std::vector<std::string> tokens_of(const std::string& group) {
    std::istringstream in(group);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    return tokens;
}

// Names of the frame bytes, for the messages about them.
std::string field_name(int byte, int message_end, RequestKind kind) {
    // The order of the tests matters: those with <= give only an upper bound and rely on the
    // earlier ones having returned. The CRC and the end marker come first because they would
    // otherwise count as fill, and fill comes before the fields because a short message ends
    // early, ping's at byte 16.
    if (byte == 0 || byte == end_index) return "marker";
    if (byte == crc_low || byte == crc_high) return "CRC";
    if (byte > message_end) return "fill";
    if (byte == 1) return "sequence byte";
    if (byte == 2) return "frame type";
    if (byte <= 4) return "body length";
    if (byte <= 8) return "zero field";
    if (byte <= 10) return "command code";
    if (byte <= 12) return "flags word";
    if (byte <= 16) return "message length";
    if (kind == RequestKind::ping) return "fill";
    if (byte <= 20) return "message sequence";
    return "parameters";
}

std::string describe_range(int first, int last) {
    std::ostringstream s;
    if (first == last)
        s << "frame byte " << first;
    else
        s << "frame bytes " << first << "-" << last;
    return s.str();
}

std::string path_at(const Frame& frame, int start) {
    std::string path;
    // Stops at the first NUL or after byte 296. Without a NUL, a path from byte 21 collects 276
    // bytes, and its rebuilt message of 20 + 276 + 1 = 297 bytes is too long for the frame, which
    // is how check_request notices.
    for (int i = start; i <= crc_first + crc_span - 1 && frame[static_cast<std::size_t>(i)]; ++i)
        path += static_cast<char>(frame[static_cast<std::size_t>(i)]);
    return path;
}

std::optional<RequestKind> kind_of_command(unsigned command) {
    for (const Layout& l : layouts) {
        // The third group holds the code, low byte first: "12 00" gives 0x0012 and selects chunk.
        // Reading it from the table keeps one source for both building and recognising requests.
        Bytes m = parse_hex(split_groups(l.groups)[2]);
        if ((m[0] | (m[1] << 8)) == static_cast<int>(command)) return l.kind;
    }
    return std::nullopt;
}

}  // namespace

const char* request_name(RequestKind kind) { return layout_of(kind).name; }

bool takes_handle(RequestKind kind) {
    // These are the kinds whose layout has h0 to h3. A new row with a handle must be added here
    // too, or the session will not cloud its handle after a faulted answer.
    return kind == RequestKind::prepdirdl || kind == RequestKind::prepfdl || kind == RequestKind::dirdl ||
           kind == RequestKind::forgetd || kind == RequestKind::forgetf || kind == RequestKind::chunk;
}

// Builds the message token by token from the kind's layout: placeholders take the arguments, other
// tokens are literal hex bytes. Arguments the layout has no placeholder for are ignored, so
// callers may pass zeros for them.
Bytes expected_request(RequestKind kind, std::uint8_t seq, const Handle& handle, std::uint32_t chunk_length,
                       const std::string& path) {
    Bytes message;
    std::vector<std::size_t> length_at;  // where an "ll" group starts, and its width
    std::vector<std::size_t> length_width;
    Bytes chunk(4);
    put_le(chunk.data(), chunk_length, 4);
    for (const std::string& group : split_groups(layout_of(kind).groups)) {
        std::vector<std::string> tokens = tokens_of(group);
        for (std::size_t index = 0; index < tokens.size(); ++index) {
            const std::string& t = tokens[index];
            if (t == "ss")
                message.push_back(seq);
            else if (t == "path")
                message.insert(message.end(), path.begin(), path.end());
            else if (t.size() == 2 && t[0] == 'h' && t[1] >= '0' && t[1] <= '3')
                message.push_back(handle[static_cast<std::size_t>(t[1] - '0')]);
            else if (t.size() == 2 && t[0] == 'c' && t[1] >= '0' && t[1] <= '3')
                message.push_back(chunk[static_cast<std::size_t>(t[1] - '0')]);
            else if (t == "ll") {
                // The length depends on the path, which comes later, so a zero holds the place. An
                // offset is kept, not a pointer, because the vector may reallocate as it grows.
                length_at.push_back(message.size());
                length_width.push_back(tokens.size() - index);  // ll and the 00s after it
                message.push_back(0);
            } else
                message.push_back(parse_hex(t)[0]);
        }
    }
    // The body length counts frame bytes 5 to N; message bytes start at frame byte 1.
    std::uint32_t body = static_cast<std::uint32_t>(message.size() - 4);
    // A namefordir path of 240 bytes makes 261 message bytes and a body of 257, or 0x101, so the
    // two groups become 01 01 and 01 01 00 00.
    for (std::size_t i = 0; i < length_at.size(); ++i)
        put_le(&message[length_at[i]], body, static_cast<int>(length_width[i]));
    return message;
}

std::vector<std::string> check_envelope(const Frame& frame) {
    std::vector<std::string> faults;
    if (frame[0] != start_marker) faults.push_back("start marker " + hex(&frame[0], 1) + ", expected C0");
    if (frame[end_index] != end_marker)
        faults.push_back("end marker " + hex(&frame[end_index], 1) + ", expected C1");
    int sum = crc(&frame[crc_first]);
    // The CRC is stored low byte first: a sum of 0x1234 must appear as 34 12.
    if (frame[crc_low] != (sum & 0xFF) || frame[crc_high] != (sum >> 8)) {
        std::uint8_t want[2] = {low_byte(sum), low_byte(sum >> 8)};
        faults.push_back("CRC " + hex(&frame[crc_low], 2) + ", expected " + hex(want, 2));
    }
    return faults;
}

// Compares frame bytes 1 to 296 with `message` and zero fill, one message
// per field that differs.
static std::vector<std::string> compare_fields(const Frame& frame, const Bytes& message, RequestKind kind) {
    Frame expected{};
    // Message byte 0 belongs at frame byte 1, as byte 0 is the start marker. The caller must have
    // cut the message to fit, because the copy checks no bounds.
    std::copy(message.begin(), message.end(), expected.begin() + 1);
    int message_end = static_cast<int>(message.size());
    std::vector<std::string> faults;
    int byte = 1;
    // Markers and CRC lie outside this range; check_envelope judges them.
    while (byte <= crc_first + crc_span - 1) {
        if (frame[static_cast<std::size_t>(byte)] == expected[static_cast<std::size_t>(byte)]) {
            ++byte;
            continue;
        }
        // Gather the neighbouring bytes of the same field into one message.
        std::string field = field_name(byte, message_end, kind);
        int first = byte;
        int last = byte;
        // Equal bytes between two differences are taken in, equal bytes after the last one are
        // not: if parameter bytes 21 and 24 differ, the message shows 21-24.
        for (int next = byte + 1;
             next <= crc_first + crc_span - 1 && field_name(next, message_end, kind) == field; ++next)
            if (frame[static_cast<std::size_t>(next)] != expected[static_cast<std::size_t>(next)])
                last = next;
        faults.push_back(
            describe_range(first, last) + " (" + field +
            "): " + hex(&frame[static_cast<std::size_t>(first)], static_cast<std::size_t>(last - first + 1)) +
            ", expected " +
            hex(&expected[static_cast<std::size_t>(first)], static_cast<std::size_t>(last - first + 1)));
        byte = last + 1;
    }
    return faults;
}

// Reads the variable fields from the frame, builds the message they should give and compares the
// two. The variable fields therefore match themselves; whether the sequence, handle or chunk
// length is right for the moment is left to the session.
Request check_request(const Frame& frame) {
    Request request;
    request.faults = check_envelope(frame);
    unsigned command = static_cast<unsigned>(frame[9] | (frame[10] << 8));
    request.kind = kind_of_command(command);
    if (!request.kind) {
        std::uint8_t code[2] = {frame[9], frame[10]};
        request.faults.push_back("unknown command code " + hex(code, 2));
        // Without a layout there is nothing to compare, so the remaining fields keep their
        // defaults and only envelope faults and this one are reported.
        return request;
    }
    RequestKind kind = *request.kind;
    // Ping has no sequence; its byte 17 is fill and is compared with zero.
    request.seq = kind == RequestKind::ping ? 0 : frame[17];
    // Copied for each kind, so it is a handle only where takes_handle says so; for namefordir
    // these bytes are the start of the path.
    std::copy(frame.begin() + 21, frame.begin() + 25, request.handle.begin());
    if (kind == RequestKind::chunk) request.chunk_length = get_le32(&frame[25]);
    if (kind == RequestKind::namefordir) request.path = path_at(frame, 21);
    if (kind == RequestKind::nameforfile) request.path = path_at(frame, 25);
    Bytes message = expected_request(kind, request.seq, request.handle, request.chunk_length, request.path);
    if (message.size() > static_cast<std::size_t>(max_message)) {
        request.faults.push_back("path of " + std::to_string(request.path.size()) +
                                 " bytes has no NUL in the frame");
        // Keeps the copy in compare_fields within the frame.
        message.resize(max_message);
    }
    for (std::string& f : compare_fields(frame, message, kind)) request.faults.push_back(std::move(f));
    return request;
}

std::vector<std::string> check_program_ack(const Frame& frame, std::uint8_t expected_seq) {
    std::vector<std::string> faults = check_envelope(frame);
    // An acknowledgement's body is four bytes, hence length 04 00, and everything after it up to
    // byte 296 must be zero.
    Bytes message{expected_seq, type_ack, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    Frame expected{};
    std::copy(message.begin(), message.end(), expected.begin() + 1);
    static const struct {
        int first, last;
        const char* name;
    } fields[] = {{1, 1, "sequence byte"},
                  {2, 2, "frame type"},
                  {3, 4, "body length"},
                  {5, 8, "body"},
                  {9, 296, "fill"}};
    for (const auto& f : fields) {
        bool same =
            std::equal(frame.begin() + f.first, frame.begin() + f.last + 1, expected.begin() + f.first);
        if (same) continue;
        // Fill spans 288 bytes, so at most 8 bytes of a field are printed.
        std::size_t shown = static_cast<std::size_t>(std::min(f.last - f.first + 1, 8));
        std::string text = describe_range(f.first, f.last) + " (" + f.name +
                           "): " + hex(&frame[static_cast<std::size_t>(f.first)], shown);
        if (f.name != std::string("fill"))
            text += ", expected " + hex(&expected[static_cast<std::size_t>(f.first)], shown);
        else
            text += "..., expected zeros";
        faults.push_back(text);
    }
    return faults;
}

}  // namespace camera
