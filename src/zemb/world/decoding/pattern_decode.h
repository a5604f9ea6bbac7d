// What a camera makes of its pattern pictures, pixel by pixel, as its mode's sequence is read
// (world/light/patterns.h): the projector column from the code of half periods and the phase of the
// shifted fringes, the fringe amplitude, and how well code and phase agree.
#pragma once

#include "world/light/pattern_pictures.h"

namespace zemb {

struct DecodedLanes {
    alignas(64) double column[kTilePixels];      // projector column
    alignas(64) double amplitude[kTilePixels];   // fringe amplitude, grey levels
    alignas(64) double confidence[kTilePixels];  // 0 .. 1 from amplitude and code consistency
    alignas(64) LaneFlag usable[kTilePixels];    // fringes strong enough, no picture saturated
};

void decode_patterns(const PatternSet& set, const Radiometry& light, const PatternLanes& pictures, int count,
                     DecodedLanes& out);

}  // namespace zemb
