// What the projector casts for one pattern picture at one of its columns, 0 (dark) to 1 (fully lit): the
// pictures of world/light/patterns.h evaluated one column at a time. The light that bounces off other
// surfaces carries their columns' values, so it asks here; the lanes of a tile take the same values
// from the vector loops of pattern_pictures.cpp.
#pragma once

#include <cmath>

#include "world/light/fringe_trig.h"
#include "world/light/patterns.h"

namespace zemb {

inline double projector_intensity(const PatternSet& set, int picture, double column) {
    if (picture == 0) return 1.0;
    if (picture == 1) return 0.0;
    if (picture < set.first_phase()) {
        const int step = int(std::floor(column * (1.0 / PatternSet::kCodeStep)));
        const int gray = step ^ (step >> 1);
        const int bit = set.gray_bits - 1 - (picture - 2);
        return double((gray >> bit) & 1);
    }
    // 0.5 + 0.5 cos(2 pi c / period - k pi / 2) for shift k
    double sine, cosine;
    sincos_turns(column * (1.0 / PatternSet::kPeriod) - 0.25 * (picture - set.first_phase()), sine, cosine);
    return 0.5 + 0.5 * cosine;
}

}  // namespace zemb
