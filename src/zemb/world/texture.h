// The faint printed texture of matte surfaces (the work surface's grain): smooth value noise from a
// small periodic table, so that a textured pixel costs a table lookup instead of maths functions.
#pragma once

namespace zemb {

// A value in -1..1 at face coordinates (x, y) in mm, varying over about a millimetre and repeating every
// 76.8 mm.
double surface_texture(double x, double y);

}  // namespace zemb
