// The tracing of a tile's rays: the nearest surface along each, its point and normal.
#pragma once

#include <vector>

#include "world/geometry/intersect.h"
#include "world/render/render_job.h"

namespace zemb {

// Rays of the camera, one per lane (undistorted normalised x, y), and what they hit.
struct TracedLanes {
    alignas(64) double x[kTilePixels], y[kTilePixels], t[kTilePixels];
    alignas(64) double point[3][kTilePixels], normal[3][kTilePixels];
    int shape[kTilePixels], face[kTilePixels];
    SurfaceHit hits[kTilePixels];
    LaneRays lanes;
};

// The shapes whose view from the camera reaches the bounds (normalised x0, y0, x1, y1) widened by
// `margin`, meshes apart: whether any mesh reaches them.
bool shapes_reaching(const RenderJob& job, const double* bounds, double margin, std::vector<int>& candidates);

// The nearest hits of the first `count` lanes' rays of `r`: each candidate shape against all rays, then
// meshes through Embree in packets of 16 lanes taken in `order` (null: lane order), then the hits'
// points and normals. Where nothing is hit, a point one unit in front of the camera, facing it. Without
// `surfaces`, only which shape each ray hits and how far (r.shape, r.t), all that an edge test needs.
void trace(const RenderJob& job, const std::vector<int>& candidates, bool meshes, const int* order, int count,
           TracedLanes& r, bool surfaces = true);

// Lane order of a tile's pixels in blocks of 4 x 4, for the mesh packets: the most coherent.
const int* block_order(int columns, int rows);

}  // namespace zemb
