// The faint printed texture of matte surfaces (the work surface's grain): smooth value noise from a
// small periodic table, so that a textured pixel costs a table lookup instead of maths functions.
#pragma once

namespace zemb {

// out[i]: a value in -1..1 at face coordinates (x[i], y[i]) in mm, varying over about a millimetre and
// repeating every 76.8 mm; for n points at once.
void surface_textures(const double* x, const double* y, int n, double* out);

}  // namespace zemb
