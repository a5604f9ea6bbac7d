#include "world/light/noise.h"

#include <cstring>

#include "world/render/lane_code.h"

namespace zemb {

RandomLanes::RandomLanes(std::uint64_t seed, std::uint64_t stream) {
    for (int k = 0; k < kLanes; ++k) {
        std::uint64_t words[4];
        seed_state(seed, kLanes * stream + k, words);
        for (int w = 0; w < 4; ++w) s_[w][k] = words[w];
    }
}

ZEMB_LANE_LOOPS void RandomLanes::normals(double* out, int n) {
    // The four lanes as one vector of the compiler's vector extension: a loop-carried state is beyond its
    // loop vectoriser, and this way each clone of the function keeps them in its own registers.
    using Words = std::uint64_t __attribute__((vector_size(32)));
    using Deviates = double __attribute__((vector_size(32)));
    // A sum (under 2^32) in the low bits of a word whose high bits are those of 2^52 reads as 2^52 plus
    // the sum: a conversion to double in two plain vector operations.
    constexpr std::uint64_t kTwo52Bits = 0x4330000000000000ull;
    constexpr double kTwo52 = 0x1.0p52;
    constexpr double kScale = 1.7320508075688772 / 256.0, kOffset = (-2.0 + 2.0 / 256.0) * 1.7320508075688772;
    Words s0, s1, s2, s3;
    std::memcpy(&s0, s_[0], sizeof s0);
    std::memcpy(&s1, s_[1], sizeof s1);
    std::memcpy(&s2, s_[2], sizeof s2);
    std::memcpy(&s3, s_[3], sizeof s3);
    for (int i = 0; i < n; i += kBatch) {
        // xoshiro256+, as Random::next() ...
        const Words r = s0 + s3;
        const Words t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 45) | (s3 >> 19);
        // ... and two deviates of each word: each half's four 8-bit fields summed, in 16-bit then 32-bit
        // parts of the word (the sums stay under 2^10).
        const Words pairs = (r & 0x00FF00FF00FF00FFull) + ((r >> 8) & 0x00FF00FF00FF00FFull);
        const Words halves = (pairs & 0x0000FFFF0000FFFFull) + ((pairs >> 16) & 0x0000FFFF0000FFFFull);
        for (int half = 0; half < 2; ++half) {
            const Words bits = (half ? halves >> 32 : halves & 0xFFFFFFFFull) | kTwo52Bits;
            Deviates sums;
            std::memcpy(&sums, &bits, sizeof sums);
            const Deviates deviates = (sums - kTwo52) * kScale + kOffset;
            std::memcpy(out + i + half * kLanes, &deviates, sizeof deviates);
        }
    }
    std::memcpy(s_[0], &s0, sizeof s0);
    std::memcpy(s_[1], &s1, sizeof s1);
    std::memcpy(s_[2], &s2, sizeof s2);
    std::memcpy(s_[3], &s3, sizeof s3);
}

}  // namespace zemb
