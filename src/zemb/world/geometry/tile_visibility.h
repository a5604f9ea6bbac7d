// Whether the projector lights each of a tile's hits (inside its view, facing it, not in the shadow of
// anything) and at which of its columns. Shadow rays go only against the shapes whose bounds, seen from
// the projector, reach the tile's hits.
#pragma once

#include "world/render/render_job.h"

namespace zemb {

// `shape`: the shape each pixel's ray hits, -1 for none. `point`, `normal`: the hits' world points and
// normals by coordinate (any finite value where there is no hit).
void tile_visibility(const RenderJob& job, const int* shape, const double (*point)[kTilePixels],
                     const double (*normal)[kTilePixels], int count, bool* lit, double* projector_column);

}  // namespace zemb
