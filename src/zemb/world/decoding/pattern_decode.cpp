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
// An XOR code's bits all change where its finest bit does, so a pixel there reads every bit half lit and
// may take any code: a code picture within this share of the fringe amplitude of its threshold leaves
// the pixel unmeasured (a clean bit lies a whole amplitude from it, however much light other surfaces add).
constexpr double kXorMargin = 0.25;

// The phase steps' sums against the cosine and sine of their shifts, and their mean, in one pass over
// the lanes for a number of steps known when compiled.
template <int kSteps>
ZEMB_LANE_LOOPS void phase_sums_of(const double* const* step, int count, double* __restrict c, double* __restrict s,
                                   double* __restrict mean) {
    double shift_cosine[kSteps], shift_sine[kSteps];
    for (int k = 0; k < kSteps; ++k) sincos_turns(double(k) / kSteps, shift_sine[k], shift_cosine[k]);
    for (int i = 0; i < count; ++i) {
        double sum_c = 0, sum_s = 0, sum = 0;
        for (int k = 0; k < kSteps; ++k) {
            sum_c += step[k][i] * shift_cosine[k];
            sum_s += step[k][i] * shift_sine[k];
            sum += step[k][i];
        }
        c[i] = sum_c;
        s[i] = sum_s;
        mean[i] = sum * (1.0 / kSteps);
    }
}

void phase_sums(const PatternSet& set, const PatternLanes& pictures, int count, double* c, double* s, double* mean) {
    const double* step[8];
    for (int k = 0; k < set.phase_steps(); ++k) step[k] = pictures.value[set.first_phase() + k];
    switch (set.phase_steps()) {
        case 3: return phase_sums_of<3>(step, count, c, s, mean);
        case 4: return phase_sums_of<4>(step, count, c, s, mean);
        case 6: return phase_sums_of<6>(step, count, c, s, mean);
        default: return phase_sums_of<8>(step, count, c, s, mean);  // Ultra's: the modes take 3, 4, 6 or 8
    }
}

}  // namespace

ZEMB_LANE_LOOPS void decode_patterns(const PatternSet& set, const Radiometry& light, const PatternLanes& pictures,
                                     int count, DecodedLanes& out) {
    const int steps = set.phase_steps();
    alignas(64) double c[kTilePixels], s[kTilePixels], mean[kTilePixels];
    phase_sums(set, pictures, count, c, s, mean);
    const double* lit = set.lit_and_dark() ? pictures.value[0] : nullptr;
    const double* dark = set.lit_and_dark() ? pictures.value[1] : nullptr;
    // Each code bit lit where its picture is brighter than its threshold: halfway between lit and dark
    // (twice the picture against their sum), the fringes' mean, or the bit's inverse picture. An XOR
    // code's pixel keeps the closest any picture comes to its threshold.
    alignas(64) double margin[kTilePixels];
    alignas(64) int code[kTilePixels];
    for (int i = 0; i < count; ++i) code[i] = 0, margin[i] = INFINITY;
    const CodeThreshold threshold = set.threshold();
    for (int b = 0; b < set.gray_bits(); ++b) {
        const int k = set.first_code() + (threshold == CodeThreshold::Inverse ? 2 * b : b);
        const double* bit = pictures.value[k];
        const double* against = threshold == CodeThreshold::Inverse ? pictures.value[k + 1] : mean;
        if (threshold == CodeThreshold::LitAndDark)
            for (int i = 0; i < count; ++i) code[i] = 2 * code[i] + (2 * bit[i] > lit[i] + dark[i] ? 1 : 0);
        else
            for (int i = 0; i < count; ++i) code[i] = 2 * code[i] + (bit[i] > against[i] ? 1 : 0);
        if (set.xor_code())
            for (int i = 0; i < count; ++i) margin[i] = std::min(margin[i], std::abs(bit[i] - against[i]));
    }
    // An XOR code: every bit but the finest was projected XOR the finest.
    if (set.xor_code())
        for (int i = 0; i < count; ++i) code[i] ^= (code[i] & 1) ? (1 << set.gray_bits()) - 2 : 0;
    const double contrast = light.contrast_threshold();
    // The brightest of each pixel's pictures: saturated where it stores 255.
    alignas(64) double peak[kTilePixels];
    std::copy(pictures.value[0], pictures.value[0] + count, peak);
    for (int k = 1; k < set.count(); ++k)
        for (int i = 0; i < count; ++i) peak[i] = std::max(peak[i], pictures.value[k][i]);
    // The lit picture brighter than the dark one, where the mode has them.
    alignas(64) LaneFlag lit_over_dark[kTilePixels];
    for (int i = 0; i < count; ++i) lit_over_dark[i] = 1;
    if (lit)
        for (int i = 0; i < count; ++i) lit_over_dark[i] = lit[i] > dark[i];
    const double to_amplitude = 2.0 / steps;
    const double xor_margin = set.xor_code() ? kXorMargin : 0.0;
    for (int i = 0; i < count; ++i) {
        const bool saturated = light.saturated(peak[i]);
        const double amplitude = to_amplitude * std::sqrt(c[i] * c[i] + s[i] * s[i]);
        double turn = atan2_turns(s[i], c[i]);  // phase, -0.5 .. 0.5
        turn -= std::floor(turn);
        // The code's half period: its middle, in periods, less the phase gives the period's number
        // within a quarter period when code and phase agree.
        const double middle = (from_gray(code[i]) + 0.5) * 0.5;
        const double period = std::floor(middle - turn + 0.5);
        const double disagreement = std::abs(middle - turn - period);  // 0 .. 0.25 agreeing, up to 0.5
        out.column[i] = set.period() * (period + turn);
        out.amplitude[i] = amplitude;
        const double consistency = disagreement <= 0.25 ? 1.0 : 2.0 - 4.0 * disagreement;
        out.confidence[i] = amplitude / (amplitude + kHalfConfidence) * consistency;
        out.usable[i] = !saturated && amplitude > 0 && amplitude >= contrast && lit_over_dark[i] && consistency > 0 &&
                        margin[i] >= xor_margin * amplitude;
    }
}

}  // namespace zemb
