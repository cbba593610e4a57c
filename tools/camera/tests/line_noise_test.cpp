// SPDX-License-Identifier: MIT

#include "tools/camera/line_noise.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace camera {
namespace {

// Checks that noise rates are read from text and that the noise then damages a byte stream at
// those rates, repeatably and with a true record of what it did. A known stream goes through
// LineNoise in writes of a chosen size, and the output and hits of the separate calls are joined
// into one Outcome whose positions count over the whole stream. The tests compare outcomes across
// seeds and write sizes, or replay the recorded hits on the input to see whether they account for
// the output.
TEST(NoiseSyntax, TakesAnySubsetOfTheRates) {
    struct Case {
        const char* text;
        double bit, drop, dup;
    };
    for (const Case& c : {Case{"bit=1e-5", 1e-5, 0, 0}, Case{"drop=0.25,bit=0", 0, 0.25, 0},
                          Case{"dup=1e-4,drop=2e-6,bit=3e-5", 3e-5, 2e-6, 1e-4}}) {
        NoiseRates r = parse_noise(c.text);
        EXPECT_EQ(r.bit, c.bit) << c.text;
        EXPECT_EQ(r.drop, c.drop) << c.text;
        EXPECT_EQ(r.dup, c.dup) << c.text;
    }
    // A rate of 1 is refused although 0 is accepted above, so the upper bound is exclusive. The
    // rest cover a missing part, a negative rate, an unknown or repeated name, and leftover text
    // after a good entry.
    for (const char* bad : {"", "bit", "bit=", "bit=x", "bit=1", "bit=-1e-5", "flip=1e-5",
                            "bit=1e-5,bit=1e-6", "bit=1e-5,", "bit=1e-5x"})
        EXPECT_THROW(parse_noise(bad), std::invalid_argument) << bad;
}

Bytes stream_of(std::size_t length) {
    Bytes bytes(length);
    // 7 is odd, so the values repeat only after 256 bytes and neighbours always differ: index 37
    // gives 259, stored as 3. A lost or doubled byte therefore leaves a visible step.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

struct Outcome {
    Bytes out;
    std::vector<NoiseHit> hits;
};

// The stream through the noise in writes of `piece` bytes.
Outcome through(const NoiseRates& rates, std::uint64_t seed, const Bytes& in, std::size_t piece) {
    LineNoise noise(rates, seed, 0);
    Outcome o;
    for (std::size_t at = 0; at < in.size(); at += piece) {
        Bytes out;
        std::vector<NoiseHit> hits;
        noise.apply(in.data() + at, std::min(piece, in.size() - at), out, hits);
        // apply() counts arrives_at from the start of its own output, so the length collected so
        // far is added before this output is appended. With 600 bytes already out, a hit at 5
        // becomes 605. The offset into the input is not shifted, because it already runs across
        // calls.
        for (NoiseHit& h : hits) h.arrives_at += o.out.size();
        o.out.insert(o.out.end(), out.begin(), out.end());
        o.hits.insert(o.hits.end(), hits.begin(), hits.end());
    }
    EXPECT_EQ(noise.counts().total(), static_cast<long long>(o.hits.size()));
    return o;
}

const NoiseRates all_three{1e-3, 1e-3, 1e-3};

TEST(LineNoise, TheSameSeedGivesTheSameFaultsHoweverTheBytesAreCut) {
    Bytes in = stream_of(200000);
    Outcome whole = through(all_three, 7, in, in.size());
    // 200000 is not a multiple of 300, so the last write is a short one of 200 bytes. The outputs
    // match only if the noise carries its state from one call to the next.
    Outcome pieces = through(all_three, 7, in, 300);
    Outcome other = through(all_three, 8, in, in.size());
    EXPECT_EQ(whole.out, pieces.out);
    EXPECT_NE(whole.out, other.out);
    EXPECT_NE(whole.out, in);
}

// Each kind at its own rate, with the other two off: counts near the rate
// (bits: eight a byte), and every hit where the bytes show it.
TEST(LineNoise, EachKindAtItsRateAndWhereItShows) {
    Bytes in = stream_of(400000);
    struct Case {
        NoiseRates rates;
        NoiseHit::Kind kind;
        double expected;  // faults over the stream
        long long length_change;
    };
    for (const Case& c : {Case{{1e-3, 0, 0}, NoiseHit::Kind::flip, 8 * 400.0, 0},
                          Case{{0, 1e-3, 0}, NoiseHit::Kind::drop, 400.0, -1},
                          Case{{0, 0, 1e-3}, NoiseHit::Kind::dup, 400.0, +1}}) {
        Outcome o = through(c.rates, 3, in, 4096);
        double count = static_cast<double>(o.hits.size());
        EXPECT_GT(count, 0.8 * c.expected);
        EXPECT_LT(count, 1.2 * c.expected);
        EXPECT_EQ(
            static_cast<long long>(o.out.size()),
            static_cast<long long>(in.size()) + c.length_change * static_cast<long long>(o.hits.size()));
        // The stream rebuilt from the hits alone must be what arrived.
        Bytes rebuilt;
        std::size_t next = 0;  // first byte of `in` not yet in `rebuilt`
        for (const NoiseHit& h : o.hits) {
            ASSERT_EQ(h.kind, c.kind);
            std::size_t offset = static_cast<std::size_t>(h.offset);
            // Hits come in stream order, but one byte can be flipped more than once. With two hits
            // at offset 10, the first copies input up to and including byte 10 and sets next to
            // 11; the second copies nothing and flips another bit of the same last byte.
            if (next <= offset) {
                rebuilt.insert(rebuilt.end(), in.begin() + static_cast<long>(next),
                               in.begin() + static_cast<long>(offset) + 1);
                next = offset + 1;
            }
            if (c.kind == NoiseHit::Kind::flip) rebuilt.back() ^= static_cast<std::uint8_t>(1 << h.bit);
            if (c.kind == NoiseHit::Kind::dup) rebuilt.push_back(rebuilt.back());
            if (c.kind == NoiseHit::Kind::drop) rebuilt.pop_back();
            // Where the damage shows: the flipped byte, the second copy, the
            // byte after the lost one.
            EXPECT_EQ(h.arrives_at, c.kind == NoiseHit::Kind::drop ? rebuilt.size() : rebuilt.size() - 1);
        }
        // The input after the last hit arrived untouched and still has to be added before the
        // comparison.
        rebuilt.insert(rebuilt.end(), in.begin() + static_cast<long>(next), in.end());
        EXPECT_EQ(rebuilt, o.out);
    }
}

TEST(LineNoise, NoRatesLeaveTheBytesAlone) {
    Bytes in = stream_of(100000);
    Outcome o = through(NoiseRates{}, 1, in, 1000);
    EXPECT_EQ(o.out, in);
    EXPECT_TRUE(o.hits.empty());
    EXPECT_EQ(noise_summary("to-program", LineNoise(NoiseRates{}, 1, 0).counts()),
              "noise to-program flips=0 drops=0 dups=0");
}

}  // namespace
}  // namespace camera
