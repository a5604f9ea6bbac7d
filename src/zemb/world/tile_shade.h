// The per-pixel end of a tile: the albedo of each surface point (texture and ink), its shading, the
// 2-D image and pattern pictures with sensor noise, and the measurement (validity, depth noise, points,
// depth, confidence, normals, correspondence) written into the render's buffers.
#pragma once

#include "world/render_job.h"

namespace zemb {

void shade_tile(const RenderJob& job, int tile, const TileSight& sight);

}  // namespace zemb
