#include "world/pattern_decode.h"

#include <cmath>

#include "world/lane_code.h"

namespace zemb {

namespace {

// Gray code to its binary number.
inline int from_gray(int gray) {
    for (int shift = gray >> 1; shift; shift >>= 1) gray ^= shift;
    return gray;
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
    for (int i = 0; i < count; ++i) {
        bool saturated = false;
        for (int k = 0; k < set.count(); ++k) saturated = saturated || light.saturated(pictures.value[k][i]);
        const double c = i0[i] - i2[i], s = i1[i] - i3[i];
        const double amplitude = 0.5 * std::sqrt(c * c + s * s);
        double turn = std::atan2(s, c) * (0.5 / 3.14159265358979323846);  // phase in turns, -0.5 .. 0.5
        turn -= std::floor(turn);
        // The Gray code's half period: its middle, in periods, less the phase gives the period's number
        // within a quarter period when code and phase agree.
        const double middle = (from_gray(code[i]) + 0.5) * 0.5;
        const double period = std::round(middle - turn);
        const double disagreement = std::abs(middle - turn - period);  // 0 .. 0.25 agreeing, up to 0.5
        out.column[i] = PatternSet::kPeriod * (period + turn);
        out.amplitude[i] = amplitude;
        const double consistency = disagreement <= 0.25 ? 1.0 : 2.0 - 4.0 * disagreement;
        out.confidence[i] = amplitude / (amplitude + kHalfConfidence) * consistency;
        out.usable[i] = !saturated && amplitude > 0 && amplitude >= threshold && lit[i] > dark[i] && consistency > 0;
    }
}

}  // namespace zemb
