// The dark ink of prints over the pixels of a tile: each printed pixel's footprint on its face, met with
// the marks of the print that reach the tile (world/light/print_coverage.h).
#pragma once

#include "world/render/render_job.h"

namespace zemb {

// ink[i]: 0 (all light) to 1 (all ink) over pixel i's footprint; 0 off printed faces.
void tile_ink(const RenderJob& job, int tile, const SurfaceHit* hits, int u0, int v0, int columns, int count,
              double* ink);

}  // namespace zemb
