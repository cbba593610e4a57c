// SPDX-License-Identifier: MIT

#include "tools/camera/options.h"

#include <stdexcept>

#include "tools/camera/bytes.h"

namespace camera {

// Turns the command line into an Options value and holds the help text. parse_options walks the
// arguments once, left to right, and hands values that need checking to small converters, each of
// which either returns a usable value or throws std::invalid_argument with a message for the user.
// The first problem therefore ends the parsing, and the caller gets a complete Options or none.
// Rules that tie two options together are checked after the walk, because options may come in any
// order.
const char* usage_text() {
    return "usage: mirvale-simulated-camera [OPTIONS] [-- COMMAND ARGS...]\n"
           "Simulates the camera on a pseudo-terminal. Without a command it prints the\n"
           "slave's path and serves until killed or the program hangs up; with one it\n"
           "runs COMMAND with MIRVALE_SERIAL<port> set to the slave's path and exits\n"
           "with its exit status.\n"
           "  --disk FILE          disk description (see mirvale-simulated-camera(1))\n"
           "  --tree DIR           sub-directories of DIR become folders, their files files;\n"
           "                       a picture's name comes from its bytes 50-53 (a time\n"
           "                       stamp), so a JPEG of one's own gets a date such as 1970\n"
           "  --port N             set MIRVALE_SERIALN (1-4, default 1)\n"
           "  --speeds LIST|none   speed indexes the camera switches to (default 0,1,2,3,4)\n"
           "  --camera-seq N       the camera's sequence byte (default 0x37)\n"
           "  --ping-byte9 HEX     frame byte 9 of the ping answer (default 09)\n"
           "  --greetings 0|1|2    greeting frames sent after the wake-up (default 2)\n"
           "  --handle HEX8        first handle, bytes in line order (default 01000000)\n"
           "  --listing-body N     body bytes per listing frame, 20-292 (default 292)\n"
           "  --crc WAY            how the camera reckons every frame's CRC: kermit (the frames'\n"
           "                       own), x-25, kermit-high-first, arc, modbus, xmodem, ccitt-false,\n"
           "                       dnp, or init=N (the frames' own from initial value N)\n"
           "  --chunk-body N       body bytes per chunk frame, 36-292 (default 292)\n"
           "  --fault WHERE:WHAT   inject a fault (repeatable; see mirvale-simulated-camera(1))\n"
           "  --noise bit=R,drop=R,dup=R\n"
           "                       a noisy line after the greeting: each bit of the camera's\n"
           "                       bytes flips, each byte is lost or doubled with that\n"
           "                       probability (any subset, e.g. bit=1e-5)\n"
           "  --noise-seed N       the noise's seed: the same seed, the same faults (default 1)\n"
           "  --noise-to-camera    the program's bytes cross the same noise\n"
           "  --events FILE        one line per thing received, sent or injected\n"
           "  --received FILE      every byte received from the program\n"
           "  --sent FILE          every byte the camera sent\n"
           "  --timeline FILE      when each read or write of bytes happened, and its size\n"
           "  --report FILE        one line per protocol violation (empty: clean)\n"
           "  --log FILE           the camera's diagnostics instead of standard error\n"
           "  --pace               every byte takes its time at the speed the program set\n"
           "  --wakeup-within S    serving a terminal, give up (status 1) when no wake-up\n"
           "                       came within S seconds (default: wait on)\n";
}

namespace {

// Both ends of the range are allowed: with 1 to 4, the values 1 and 4 pass while 0 and 5 throw.
// The comparison is made in long long, before narrowing, so a number too large for an int is
// refused instead of wrapping into the range.
int bounded(const std::string& option, const std::string& text, long long low, long long high) {
    long long value = 0;
    try {
        value = parse_integer(text);
    } catch (const std::invalid_argument&) {
        // Replaces the parser's own message with one that names the option, which parse_integer is
        // not told.
        throw std::invalid_argument(option + ": '" + text + "' is not a number");
    }
    if (value < low || value > high)
        throw std::invalid_argument(option + ": " + text + " is not in " + std::to_string(low) + "-" +
                                    std::to_string(high));
    // The cast keeps the value only as long as callers pass bounds that fit an int.
    return static_cast<int>(value);
}

// Every digit counts as an index of its own, and commas and blanks are skipped, so "0,2" and "02"
// give the same set and a repeated digit changes nothing.
std::array<bool, 5> parse_speeds(const std::string& text) {
    std::array<bool, 5> speeds{};
    // Has to come before the loop, which would reject the letter 'n'.
    if (text == "none") return speeds;
    for (char c : text) {
        if (c == ',' || c == ' ') continue;
        if (c < '0' || c > '4')
            throw std::invalid_argument("--speeds: expected indexes 0-4 or 'none', got '" + text + "'");
        // The check above keeps the index in 0-4, inside the array: '3' - '0' is 3.
        speeds[static_cast<std::size_t>(c - '0')] = true;
    }
    return speeds;
}

std::uint8_t parse_hex_byte(const std::string& option, const std::string& text) {
    // rfind with position 0 can match only at the start, so this is a prefix test: "0x09" becomes
    // "09", and "09" stays as it is.
    std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    Bytes bytes;
    try {
        bytes = parse_hex(digits);
    } catch (const std::invalid_argument&) {
    }
    // When parse_hex throws, `bytes` is still empty, so this one check reports malformed digits as
    // well as too few or too many bytes.
    if (bytes.size() != 1)
        throw std::invalid_argument(option + ": expected one hexadecimal byte, got '" + text + "'");
    return bytes[0];
}

// A named way, or the frames' own polynomial and bit order from another
// initial value.
crc16_way parse_crc_way(const std::string& text) {
    for (int i = 0; i < crc16_common_way_count; ++i)
        if (text == crc16_common_ways[i].name) return crc16_common_ways[i];
    if (text.rfind("init=", 0) == 0) {
        // A copy, so the shared table stays unchanged. Entry 0 has to remain the way the frames
        // themselves use, since only the name and the initial value are replaced here.
        crc16_way way = crc16_common_ways[0];
        way.name = "init";
        way.initial = static_cast<unsigned>(bounded("--crc init", text.substr(5), 0, 0xFFFF));
        return way;
    }
    throw std::invalid_argument("--crc: unknown way '" + text + "'");
}

}  // namespace

// An option given twice keeps its last value, except --disk, --tree and --fault, which collect all
// of theirs in the order given.
Options parse_options(const std::vector<std::string>& arguments) {
    Options o;
    // Remembers that --noise was given at all; the rates cannot tell, since "bit=0" is a valid
    // request that leaves them at zero.
    bool noise_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Everything after "--" belongs to the command, so a --port among its arguments is not
        // read as the camera's.
        if (a == "--") {
            o.command.assign(arguments.begin() + static_cast<long>(i) + 1, arguments.end());
            if (o.command.empty()) throw std::invalid_argument("'--' must be followed by a command");
            break;
        }
        if (a == "-h" || a == "--help") {
            // Only noted; parsing goes on, so a bad option later in the line still throws.
            o.help = true;
            continue;
        }
        // Options without a value must be handled before the look-ahead below; otherwise they
        // would swallow the next argument, or be refused as the last one.
        if (a == "--pace") {
            o.pace = true;
            continue;
        }
        if (a == "--noise-to-camera") {
            o.noise.to_camera = true;
            continue;
        }
        // An unknown option in last place ends up here too, hence the wording that covers both
        // cases.
        if (i + 1 >= arguments.size()) throw std::invalid_argument("unknown option or missing value: " + a);
        // Steps past the value, which is taken whatever it looks like: "--log --pace" names a log
        // file "--pace" and does not turn pacing on.
        const std::string& v = arguments[++i];
        if (a == "--disk")
            o.disk_files.push_back(v);
        else if (a == "--tree")
            o.trees.push_back(v);
        else if (a == "--port")
            o.port = bounded(a, v, 1, 4);
        else if (a == "--speeds")
            o.settings.speeds = parse_speeds(v);
        else if (a == "--camera-seq")
            o.settings.camera_seq = static_cast<std::uint8_t>(bounded(a, v, 0, 255));
        else if (a == "--ping-byte9")
            o.settings.ping_byte9 = parse_hex_byte(a, v);
        else if (a == "--wakeup-within")
            o.wakeup_within_s = bounded(a, v, 1, 86400);
        else if (a == "--greetings")
            o.settings.greetings = bounded(a, v, 0, 2);
        else if (a == "--listing-body")
            o.settings.listing_body = bounded(a, v, 20, max_body);
        else if (a == "--crc")
            o.settings.crc_way = parse_crc_way(v);
        else if (a == "--chunk-body")
            o.settings.chunk_body = bounded(a, v, 36, max_body);
        else if (a == "--events")
            o.record.events = v;
        else if (a == "--received")
            o.record.received = v;
        else if (a == "--sent")
            o.record.sent = v;
        else if (a == "--timeline")
            o.record.timeline = v;
        else if (a == "--report")
            o.record.report = v;
        else if (a == "--log")
            o.record.log = v;
        else if (a == "--fault")
            o.faults.push_back(parse_fault(v));
        else if (a == "--noise") {
            // Replaces all the rates together: after "--noise bit=1e-5 --noise drop=1e-4" only the
            // drop rate is left.
            o.noise.rates = parse_noise(v);
            noise_given = true;
        } else if (a == "--noise-seed") {
            // Starts out negative so that text that is no number and a negative number meet in the
            // same check and message.
            long long seed = -1;
            try {
                seed = parse_integer(v);
            } catch (const std::invalid_argument&) {
            }
            if (seed < 0)
                throw std::invalid_argument("--noise-seed: expected a number 0 or more, got '" + v + "'");
            o.noise.seed = static_cast<std::uint64_t>(seed);
        } else if (a == "--handle") {
            Bytes bytes;
            try {
                bytes = parse_hex(v);
            } catch (const std::invalid_argument&) {
            }
            // Four bytes are eight digits. The copy below writes as many bytes as were parsed
            // without checking the room in the target, so the size must be settled first.
            if (bytes.size() != 4)
                throw std::invalid_argument("--handle: expected 8 hexadecimal digits, got '" + v + "'");
            std::copy(bytes.begin(), bytes.end(), o.settings.handle_base.begin());
        } else {
            throw std::invalid_argument("unknown option " + a);
        }
    }
    // Checked after the loop because --noise may follow --noise-to-camera.
    if (o.noise.to_camera && !noise_given)
        throw std::invalid_argument("--noise-to-camera needs --noise: it names the rates");
    // The option accepts 1 or more, so a value above 0 means a limit was asked for.
    if (o.wakeup_within_s > 0 && !o.command.empty())
        throw std::invalid_argument("--wakeup-within serves a terminal: it takes no command");
    return o;
}

}  // namespace camera
