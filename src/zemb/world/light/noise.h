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

private:
    std::uint64_t s_[4];
};

// Four generators stepped together, for the many deviates of a tile: their loop runs as vector code.
// Lane k is the generator of stream 4 * stream + k.
class RandomLanes {
public:
    static constexpr int kLanes = 4;
    static constexpr int kBatch = 2 * kLanes;  // deviates two steps of the four generators give

    RandomLanes(std::uint64_t seed, std::uint64_t stream);

    // Unit normal deviates into out[0 .. n), and on to the next multiple of kBatch: `out` must have room
    // for those too. Box-Muller on pairs of 52-bit uniforms, one word of a lane each: normal without a
    // bound short of 8.5 sigma (the smallest uniform's), so a pixel is now and then far off by chance, as
    // on a sensor.
    void normals(double* out, int n);

private:
    alignas(32) std::uint64_t s_[4][kLanes];  // word w of lane k at s_[w][k]
};

}  // namespace zemb
