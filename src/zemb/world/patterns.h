// The fringe patterns a measurement projects, in order: a fully lit and a dark picture, the Gray code of
// the half fringe period (most significant bit first), then four phase-shifted cosine fringes. A camera's
// SaveEncodedImagesData writes the pictures the renderer makes of them (docs/virtual.md).
//
// The Gray code counts half periods so that it tells, besides the period, in which half of it a column
// lies: the phase then picks the period whose middle is nearest, and a little noise on a phase near its
// wrap cannot shift the column by a whole period.
#pragma once

#include <cmath>

namespace zemb {

struct PatternSet {
    static constexpr double kPeriod = 32.0;  // projector pixels per fringe
    static constexpr double kCodeStep = kPeriod / 2;  // projector pixels per Gray-code value
    static constexpr int kPhaseSteps = 4;
    static constexpr int kMaxPictures = 2 + 12 + kPhaseSteps;  // projectors up to 65,536 columns
    int gray_bits;

    explicit PatternSet(int projector_width) : gray_bits(int(std::ceil(std::log2(projector_width / kCodeStep)))) {}

    int count() const { return 2 + gray_bits + kPhaseSteps; }
    int first_phase() const { return 2 + gray_bits; }
};

// The projector's light, 0..1, of pattern k at projector column `column`.
inline double pattern_value(const PatternSet& set, int k, double column) {
    if (k == 0) return 1.0;
    if (k == 1) return 0.0;
    if (k < set.first_phase()) {
        const int step = int(std::floor(column / PatternSet::kCodeStep));
        const int gray = step ^ (step >> 1);
        return (gray >> (set.gray_bits - 1 - (k - 2))) & 1 ? 1.0 : 0.0;
    }
    const int shift = k - set.first_phase();
    const double phase = 2 * 3.14159265358979323846 * column / PatternSet::kPeriod;
    return 0.5 + 0.5 * std::cos(phase - shift * 3.14159265358979323846 / 2);
}

}  // namespace zemb
