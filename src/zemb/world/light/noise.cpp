#include "world/light/noise.h"

#include <algorithm>
#include <cmath>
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

namespace {

// Deviates need far less than double precision (they scale noise known to a per cent), so the functions
// of Box-Muller are short polynomials here, good to about 1e-9.

// ln x for x in (0, 1], given as its mantissa m in [1, 2) and its biased exponent: the mantissa brought
// into [sqrt 1/2, sqrt 2) and the series of 2 atanh((m - 1) / (m + 1)) to its 9th power, whose first
// term left out is below 1e-9.
inline double log_of(double mantissa, double biased_exponent) {
    constexpr double kLn2 = 0.69314718055994530942, kSqrt2 = 1.4142135623730950488;
    const bool halve = mantissa > kSqrt2;
    const double m = halve ? 0.5 * mantissa : mantissa;
    const double e = biased_exponent - 1023.0 + (halve ? 1.0 : 0.0);
    const double s = (m - 1) / (m + 1), z = s * s;
    const double series = 1 + z * (1.0 / 3 + z * (1.0 / 5 + z * (1.0 / 7 + z * (1.0 / 9))));
    return e * kLn2 + 2 * s * series;
}

// sin and cos of 2 pi `turn` for a turn in [0, 1): reduced to the nearest quarter turn, Taylor series to
// the 9th and 10th powers on [-pi/4, pi/4] (the first term left out below 2e-9).
inline void circle_of(double turn, double& sine, double& cosine) {
    const double q = std::nearbyint(4 * turn);  // 0 .. 4
    const double x = 2 * 3.14159265358979323846 * (turn - 0.25 * q);
    const double z = x * x;
    const double s = x * (1 + z * (-1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880)))));
    const double c = 1 + z * (-1.0 / 2 + z * (1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800)))));
    const bool odd = q == 1 || q == 3;
    const double s0 = odd ? c : s, c0 = odd ? s : c;
    sine = q == 2 || q == 3 ? -s0 : s0;
    cosine = q == 1 || q == 2 ? -c0 : c0;
}

}  // namespace

ZEMB_LANE_LOOPS void RandomLanes::normals(double* out, int n) {
    // The four lanes as one vector of the compiler's vector extension: a loop-carried state is beyond its
    // loop vectoriser, and this way each clone of the function keeps them in its own registers. The
    // uniforms are made there, a chunk at a time; Box-Muller then runs as a plain loop over lanes.
    using Words = std::uint64_t __attribute__((vector_size(32)));
    using Reals = double __attribute__((vector_size(32)));
    constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;  // 1.0: with 52 random bits, 1 .. 2
    constexpr std::uint64_t kTwo52Bits = 0x4330000000000000ull;
    constexpr std::uint64_t kMantissa = 0x000FFFFFFFFFFFFFull;
    constexpr int kChunk = 64;  // pairs of deviates a pass
    alignas(64) double mantissa[kChunk], exponent[kChunk], turn[kChunk];
    Words s0, s1, s2, s3;
    std::memcpy(&s0, s_[0], sizeof s0);
    std::memcpy(&s1, s_[1], sizeof s1);
    std::memcpy(&s2, s_[2], sizeof s2);
    std::memcpy(&s3, s_[3], sizeof s3);
    // Lambdas that take their vectors by reference: returned by value they would change the ABI of the
    // baseline clone, which has no vector registers that wide.
    auto step = [&](Words& r) {  // xoshiro256+, as Random::next()
        r = s0 + s3;
        const Words t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 45) | (s3 >> 19);
    };
    auto as_reals = [](const Words& bits, Reals& r) { std::memcpy(&r, &bits, sizeof r); };
    for (int done = 0; done < n; done += 2 * kChunk) {
        const int pairs = std::min(kChunk, (n - done + kBatch - 1) / kBatch * kLanes);
        for (int p = 0; p < pairs; p += kLanes) {
            // u1 = 2 - (1 .. 2) in (0, 1], taken apart into mantissa and exponent for its logarithm;
            // u2 in [0, 1), the turn of the pair's angle.
            Words a, b, bits;
            step(a);
            step(b);
            Reals u1, m, e, u2;
            as_reals((a >> 12) | kOneBits, u1);
            u1 = 2.0 - u1;
            std::memcpy(&bits, &u1, sizeof bits);
            as_reals((bits & kMantissa) | kOneBits, m);
            as_reals((bits >> 52) | kTwo52Bits, e);
            e -= 0x1.0p52;
            as_reals((b >> 12) | kOneBits, u2);
            u2 -= 1.0;
            std::memcpy(mantissa + p, &m, sizeof m);
            std::memcpy(exponent + p, &e, sizeof e);
            std::memcpy(turn + p, &u2, sizeof u2);
        }
        double* deviates = out + done;
        for (int p = 0; p < pairs; ++p) {
            const double radius = std::sqrt(-2.0 * log_of(mantissa[p], exponent[p]));
            double sine, cosine;
            circle_of(turn[p], sine, cosine);
            deviates[2 * p] = radius * cosine;
            deviates[2 * p + 1] = radius * sine;
        }
    }
    std::memcpy(s_[0], &s0, sizeof s0);
    std::memcpy(s_[1], &s1, sizeof s1);
    std::memcpy(s_[2], &s2, sizeof s2);
    std::memcpy(s_[3], &s3, sizeof s3);
}

}  // namespace zemb
