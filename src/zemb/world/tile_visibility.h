// What a tile's hits are seen from besides the camera: whether the projector lights each (inside its
// view, facing it, not in the shadow of anything) and at which of its columns, and for an X2 whether the
// partner camera sees it too and at which pixel. Shadow rays go only against the shapes whose bounds,
// seen from there, reach the tile's hits.
#pragma once

#include "world/render_job.h"

namespace zemb {

// `shape`: the shape each pixel's ray hits, -1 for none. `point`, `normal`: the hits' world points and
// normals by coordinate (any finite value where there is no hit). seen_by_partner and partner_pixel (x, then y, NaN where unseen) are written only for a render with a
// partner.
void tile_visibility(const RenderJob& job, const int* shape, const double (*point)[kTilePixels],
                     const double (*normal)[kTilePixels], int count,
                     bool* lit, double* projector_column, bool* seen_by_partner, double (*partner_pixel)[kTilePixels]);

}  // namespace zemb
