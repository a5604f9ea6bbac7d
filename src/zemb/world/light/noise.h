// The renderer's random numbers: xoshiro256+ seeded through splitmix64, one generator per tile seeded
// from (render seed, tile), so a render is the same whatever thread draws which tile.
#pragma once

#include <cstdint>

namespace zemb {

inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The four words of a generator's state for (seed, stream).
inline void seed_state(std::uint64_t seed, std::uint64_t stream, std::uint64_t* words) {
    std::uint64_t state = seed ^ (stream * 0xD1B54A32D192ED03ull);
    for (int i = 0; i < 4; ++i) words[i] = splitmix64(state);
}

class Random {
public:
    Random(std::uint64_t seed, std::uint64_t stream) { seed_state(seed, stream, s_); }

    std::uint64_t next() {
        const std::uint64_t result = s_[0] + s_[3];
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = (s_[3] << 45) | (s_[3] >> 19);
        return result;
    }

    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }

    // Unit-variance, zero-mean and bell-shaped: the sum of four uniform 16-bit values (Irwin-Hall),
    // which is within 1 % of a normal distribution inside 3 sigma and bounded at 3.46 sigma, at a
    // fraction of the cost of Box-Muller.
    double normal() {
        const std::uint64_t r = next();
        // The four fields summed in integers, two at a time, then converted once (exact: under 2^18).
        const std::uint64_t pairs = (r & 0x0000FFFF0000FFFFull) + (r >> 16 & 0x0000FFFF0000FFFFull);
        const double sum = double(std::int64_t((pairs & 0xFFFFFFFFull) + (pairs >> 32)));
        return (sum * (1.0 / 65536.0) - 2.0 + 2.0 / 65536.0) * 1.7320508075688772;
    }

private:
    std::uint64_t s_[4];
};

// Four generators stepped together, for the many deviates of a tile: their loop runs as vector code.
// Lane k is the generator of stream 4 * stream + k, and gives every fourth deviate.
class RandomLanes {
public:
    static constexpr int kLanes = 4;
    static constexpr int kBatch = 2 * kLanes;  // deviates a step of the four generators gives

    RandomLanes(std::uint64_t seed, std::uint64_t stream);

    // Unit normal deviates into out[0 .. n), and on to the next multiple of kBatch: `out` must have room
    // for those too. Each is the sum of four uniform 8-bit values (Irwin-Hall, like Random::normal() but
    // two a word of each generator): within 1 % of a normal distribution inside 3 sigma, bounded at 3.46
    // sigma, in steps of 1/148 sigma, far finer than the grey levels the noise is rounded to.
    void normals(double* out, int n);

private:
    alignas(32) std::uint64_t s_[4][kLanes];  // word w of lane k at s_[w][k]
};

}  // namespace zemb
