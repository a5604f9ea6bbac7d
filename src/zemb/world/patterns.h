// The fringe patterns a measurement projects, in order: a fully lit and a dark picture, the Gray code of
// the fringe period (most significant bit first), then four phase-shifted cosine fringes. A camera's
// SaveEncodedImagesData writes the pictures the renderer makes of them (docs/virtual.md).
#pragma once

#include <cmath>

namespace zemb {

struct PatternSet {
    static constexpr double kPeriod = 32.0;  // projector pixels per fringe
    static constexpr int kPhaseSteps = 4;
    int gray_bits;

    explicit PatternSet(int projector_width) : gray_bits(int(std::ceil(std::log2(projector_width / kPeriod)))) {}

    int count() const { return 2 + gray_bits + kPhaseSteps; }
};

// The projector's light, 0..1, of pattern k at projector column `column`.
inline double pattern_value(const PatternSet& set, int k, double column) {
    if (k == 0) return 1.0;
    if (k == 1) return 0.0;
    const int period = int(column / PatternSet::kPeriod);
    if (k < 2 + set.gray_bits) {
        const int gray = period ^ (period >> 1);
        return (gray >> (set.gray_bits - 1 - (k - 2))) & 1 ? 1.0 : 0.0;
    }
    const int step = k - 2 - set.gray_bits;
    const double phase = 2 * 3.14159265358979323846 * column / PatternSet::kPeriod;
    return 0.5 + 0.5 * std::cos(phase - step * 3.14159265358979323846 / 2);
}

}  // namespace zemb
