// SPDX-License-Identifier: MIT
// A noisy line (--noise): seeded bit flips, lost bytes and doubled bytes on
// the bytes that cross it in one direction.  The same seed and rates give
// the same faults on the same byte stream, however the bytes are cut into
// writes and reads: every byte takes the same draws from the generator.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/camera/bytes.h"

namespace camera {

struct NoiseRates {
    double bit = 0;   // each data bit of a byte flips with this probability
    double drop = 0;  // a byte is lost
    double dup = 0;   // a byte arrives twice
    bool any() const { return bit > 0 || drop > 0 || dup > 0; }
};

// "bit=1e-5,drop=1e-4,dup=0": any subset, each at most once, each rate in
// [0, 1).  Throws std::invalid_argument with a message for the user.
NoiseRates parse_noise(const std::string& text);

struct NoiseSettings {
    NoiseRates rates;
    std::uint64_t seed = 1;
    bool to_camera = false;  // the bytes the camera receives get the noise too
};

struct NoiseHit {
    enum class Kind { flip, drop, dup };
    Kind kind = Kind::flip;
    long long offset = 0;  // the byte's place in this direction's stream, from 0
    int bit = 0;           // flip: 0 (least significant) to 7
    // Where the damage shows in what arrives (from the start of this call's
    // output): the flipped byte, the second copy, the byte after a loss.
    std::size_t arrives_at = 0;
};

struct NoiseCounts {
    long long flips = 0;  // bits flipped
    long long drops = 0;
    long long dups = 0;
    long long total() const { return flips + drops + dups; }
};

class LineNoise {
public:
    // `stream` tells the two directions apart, so that they do not share
    // their faults.
    LineNoise(const NoiseRates& rates, std::uint64_t seed, std::uint64_t stream);

    // The bytes as they arrive at the other end, appended to `out`; every
    // fault is added to `hits` and counted.
    void apply(const std::uint8_t* data, std::size_t length, Bytes& out, std::vector<NoiseHit>& hits);
    const NoiseCounts& counts() const { return counts_; }

private:
    bool happens(double rate);
    NoiseRates rates_;
    std::mt19937_64 random_;
    long long offset_ = 0;
    NoiseCounts counts_;
};

// "to-program byte=1234 flip bit=3", the event log's line for a hit.
std::string noise_event(const char* direction, const NoiseHit& hit);
// "noise to-program flips=2 drops=0 dups=1", the end-of-run summary.
std::string noise_summary(const char* direction, const NoiseCounts& counts);

}  // namespace camera
