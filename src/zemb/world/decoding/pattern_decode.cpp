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

}  // namespace

ZEMB_LANE_LOOPS void decode_patterns(const PatternSet& set, const Radiometry& light, const PatternLanes& pictures,
                                     int count, DecodedLanes& out) {
    const int phase0 = set.first_phase(), steps = set.phase_steps();
    // The phase steps' sums against the cosine and sine of their shifts, and their mean.
    alignas(64) double c[kTilePixels], s[kTilePixels], mean[kTilePixels];
    for (int i = 0; i < count; ++i) c[i] = s[i] = mean[i] = 0;
    for (int k = 0; k < steps; ++k) {
        double shift_sine, shift_cosine;
        sincos_turns(double(k) / steps, shift_sine, shift_cosine);
        const double* step = pictures.value[phase0 + k];
        for (int i = 0; i < count; ++i) {
            c[i] += step[i] * shift_cosine;
            s[i] += step[i] * shift_sine;
            mean[i] += step[i];
        }
    }
    for (int i = 0; i < count; ++i) mean[i] *= 1.0 / steps;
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
        const bool lit_over_dark = !lit || lit[i] > dark[i];
        out.usable[i] = !saturated && amplitude > 0 && amplitude >= contrast && lit_over_dark && consistency > 0 &&
                        margin[i] >= xor_margin * amplitude;
    }
}

}  // namespace zemb
