#include "world/decoding/pattern_decode.h"

#include <algorithm>
#include <cmath>

#include "world/light/fringe_trig.h"
#include "world/render/lane_code.h"

namespace zemb {

namespace {

// Gray code to its binary number, in fixed steps so that the loop over lanes vectorises.
inline int from_gray(int gray) {
    gray ^= gray >> 1;
    gray ^= gray >> 2;
    gray ^= gray >> 4;
    gray ^= gray >> 8;
    return gray ^ (gray >> 16);
}

// Confidence of a fringe amplitude of `amplitude` grey levels: amplitude / (amplitude + 20).
constexpr double kHalfConfidence = 20.0;

}  // namespace

ZEMB_LANE_LOOPS void decode_patterns(const PatternSet& set, const Radiometry& light, const PatternLanes& pictures,
                                     int count, DecodedLanes& out) {
    const double* lit = pictures.value[0];
    const double* dark = pictures.value[1];
    const int phase0 = set.first_phase();
    const double* i0 = pictures.value[phase0];
    const double* i1 = pictures.value[phase0 + 1];
    const double* i2 = pictures.value[phase0 + 2];
    const double* i3 = pictures.value[phase0 + 3];
    // The Gray code: each bit lit where its picture is brighter than halfway between lit and dark.
    alignas(64) int code[kTilePixels];
    for (int i = 0; i < count; ++i) code[i] = 0;
    for (int b = 0; b < set.gray_bits; ++b) {
        const double* bit = pictures.value[2 + b];
        for (int i = 0; i < count; ++i) code[i] = 2 * code[i] + (2 * bit[i] > lit[i] + dark[i] ? 1 : 0);
    }
    const double threshold = light.contrast_threshold();
    // The brightest of each pixel's pictures: saturated where it stores 255.
    alignas(64) double peak[kTilePixels];
    std::copy(lit, lit + count, peak);
    for (int k = 1; k < set.count(); ++k)
        for (int i = 0; i < count; ++i) peak[i] = std::max(peak[i], pictures.value[k][i]);
    for (int i = 0; i < count; ++i) {
        const bool saturated = light.saturated(peak[i]);
        const double c = i0[i] - i2[i], s = i1[i] - i3[i];
        const double amplitude = 0.5 * std::sqrt(c * c + s * s);
        double turn = atan2_turns(s, c);  // phase, -0.5 .. 0.5
        turn -= std::floor(turn);
        // The Gray code's half period: its middle, in periods, less the phase gives the period's number
        // within a quarter period when code and phase agree.
        const double middle = (from_gray(code[i]) + 0.5) * 0.5;
        const double period = std::floor(middle - turn + 0.5);
        const double disagreement = std::abs(middle - turn - period);  // 0 .. 0.25 agreeing, up to 0.5
        out.column[i] = PatternSet::kPeriod * (period + turn);
        out.amplitude[i] = amplitude;
        const double consistency = disagreement <= 0.25 ? 1.0 : 2.0 - 4.0 * disagreement;
        out.confidence[i] = amplitude / (amplitude + kHalfConfidence) * consistency;
        out.usable[i] = !saturated && amplitude > 0 && amplitude >= threshold && lit[i] > dark[i] && consistency > 0;
    }
}

}  // namespace zemb
