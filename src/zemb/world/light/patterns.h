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
    static constexpr double kPeriod = 10.0;  // projector pixels per fringe (docs/virtual.md says why)
    static constexpr double kCodeStep = kPeriod / 2;  // projector pixels per Gray-code value
    static constexpr int kPhaseSteps = 4;
    static constexpr int kMaxPictures = 2 + 12 + kPhaseSteps;  // projectors up to 20,480 columns
    int gray_bits;

    explicit PatternSet(int projector_width) : gray_bits(int(std::ceil(std::log2(projector_width / kCodeStep)))) {}

    int count() const { return 2 + gray_bits + kPhaseSteps; }
    int first_phase() const { return 2 + gray_bits; }
};

}  // namespace zemb
