// SPDX-License-Identifier: MIT

#include "tools/camera/line_noise.h"

#include <cstdlib>
#include <stdexcept>

namespace camera {

namespace {

// Parses noise rates from text, damages a byte stream with seeded faults and words the results for
// a log. parse_noise splits the text at commas and passes each value to parse_rate, which throws
// on bad input. A LineNoise seeds its generator through mix; apply then asks happens about a loss,
// the eight bits and a doubling, in that order. Generator, offset and counts carry over from one
// apply call to the next, so splitting a stream over several calls changes no fault, and each
// direction needs its own object.
double parse_rate(const std::string& name, const std::string& text) {
    char* end = nullptr;
    double value = text.empty() ? -1 : std::strtod(text.c_str(), &end);
    // Written as a negated range test so that NaN, which strtod accepts, fails too. The end
    // pointer catches trailing text, as in 0.5x.
    if (text.empty() || end != text.c_str() + text.size() || !(value >= 0 && value < 1))
        throw std::invalid_argument("--noise: " + name + "=" + text + " is not a probability in [0, 1)");
    return value;
}

// Seeds of the two directions drawn apart, so that a seed's faults on the
// camera's bytes do not repeat on the program's.
std::uint64_t mix(std::uint64_t seed, std::uint64_t stream) {
    // Adding 1 to the stream keeps seed 0 with stream 0 from starting at 0, which the steps below
    // would leave at 0.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (stream + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

NoiseRates parse_noise(const std::string& text) {
    NoiseRates rates;
    bool seen[3] = {false, false, false};
    std::size_t at = 0;
    // With <= a trailing comma still yields an empty part, which is refused: in "bit=0.1," the
    // comma is at 7, at becomes 8, the size, and the loop runs again.
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string part = text.substr(at, comma - at);
        std::size_t equals = part.find('=');
        std::string name = part.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
        double* rate = name == "bit"    ? &rates.bit
                       : name == "drop" ? &rates.drop
                       : name == "dup"  ? &rates.dup
                                        : nullptr;
        if (!rate)
            throw std::invalid_argument("--noise: expected bit=R, drop=R or dup=R, got '" + part + "'");
        bool& once = seen[rate == &rates.bit ? 0 : rate == &rates.drop ? 1 : 2];
        if (once) throw std::invalid_argument("--noise: " + name + " given twice");
        once = true;
        *rate = parse_rate(name, value);
        at = comma + 1;
    }
    return rates;
}

LineNoise::LineNoise(const NoiseRates& rates, std::uint64_t seed, std::uint64_t stream)
    : rates_(rates), random_(mix(seed, stream)) {}

// A uniform number in [0, 1) from the top 53 bits of one draw: the same on
// every platform, unlike the standard distributions.
bool LineNoise::happens(double rate) {
    double u = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    return u < rate;
}

void LineNoise::apply(const std::uint8_t* data, std::size_t length, Bytes& out, std::vector<NoiseHit>& hits) {
    const std::size_t first = out.size();
    for (std::size_t i = 0; i < length; ++i, ++offset_) {
        std::uint8_t byte = data[i];
        // A rate of 0 takes no draw, and a lost byte skips the draws for its bits and its
        // doubling.
        if (rates_.drop > 0 && happens(rates_.drop)) {
            // Nothing was appended, so this is the index of the next byte to arrive; it equals the
            // output's length when no later byte of this call survives.
            hits.push_back({NoiseHit::Kind::drop, offset_, 0, out.size() - first});
            ++counts_.drops;
            continue;
        }
        if (rates_.bit > 0) {
            for (int bit = 0; bit < 8; ++bit) {
                if (!happens(rates_.bit)) continue;
                byte = static_cast<std::uint8_t>(byte ^ (1u << bit));
                hits.push_back({NoiseHit::Kind::flip, offset_, bit, out.size() - first});
                ++counts_.flips;
            }
        }
        out.push_back(byte);
        if (rates_.dup > 0 && happens(rates_.dup)) {
            ++counts_.dups;
            out.push_back(byte);
            hits.push_back({NoiseHit::Kind::dup, offset_, 0, out.size() - 1 - first});
        }
    }
}

std::string noise_event(const char* direction, const NoiseHit& hit) {
    std::string line = std::string("noise ") + direction + " byte=" + std::to_string(hit.offset);
    switch (hit.kind) {
    case NoiseHit::Kind::flip: return line + " flip bit=" + std::to_string(hit.bit);
    case NoiseHit::Kind::drop: return line + " drop";
    case NoiseHit::Kind::dup: return line + " dup";
    }
    return line;
}

std::string noise_summary(const char* direction, const NoiseCounts& counts) {
    return std::string("noise ") + direction + " flips=" + std::to_string(counts.flips) +
           " drops=" + std::to_string(counts.drops) + " dups=" + std::to_string(counts.dups);
}

}  // namespace camera
