// The per-pixel end of a tile: the albedo of each surface point (texture and ink), its shading, the
// 2-D image and pattern pictures with sensor noise, and the measurement decoded from those pictures
// (validity, points, depth, confidence, normals, correspondence) written into the render's buffers.
#pragma once

#include "world/light/pattern_pictures.h"

namespace zemb {

// `area`: the pattern light of the pixels that straddle an edge; null where none does. `bounce`: each
// picture's light from other surfaces per unit albedo (world/light/bounce.h); null where none bounces.
void shade_tile(const RenderJob& job, int tile, const TileSight& sight, const AreaLight* area,
                const double (*bounce)[kTilePixels] = nullptr);

// The pattern pictures' light (grey levels before noise) at the lanes of `sight`, for the area samples
// of pixels: light[k][lane] for each picture k.
void pattern_light_of(const RenderJob& job, const TileSight& sight, double (*light)[kTilePixels]);

}  // namespace zemb
