// The pattern pictures of a tile as its camera senses them: per picture and pixel, the grey value before
// gamma and rounding, with sensor noise and saturation. The pictures a camera decodes and those that
// SaveEncodedImagesData stores come from here alike, so the stored bytes are these values rounded.
#pragma once

#include "world/render/render_job.h"

namespace zemb {

struct PatternLanes {
    alignas(64) double value[PatternSet::kMaxPictures][kTilePixels];
};

// The light of each pattern picture over the footprints of the pixels that may straddle an edge (depth
// or shadow), in grey levels before noise; the others take the light at their centre.
struct AreaLight {
    alignas(64) LaneFlag mixed[kTilePixels];
    alignas(64) double light[PatternSet::kMaxPictures][kTilePixels];
};

// The light (grey levels, before noise) of every picture over the lanes: ambient, the diffuse projector
// light of the lit column and the mirror lobe's light of the column it reflects.
void pattern_lights(const PatternSet& set, const ShadingLanes& shading, const double* column,
                    const double* glint_column, int n, double (*light)[kTilePixels]);

// Where each pixel's light comes from in the projector's pattern: the column lighting it (`column`),
// and for the mirror lobe of a shiny surface the column whose light the lobe reflects (`glint_column`).
// `noise` gives one unit deviate per pixel and picture, drawn picture after picture; null: noise-free.
// `area`, where given, holds the light of the pixels it marks. `bounce`, where given, is each picture's
// light from other surfaces (world/light/bounce.h), per unit albedo. `modulation`, where given, is what the
// lenses' blur leaves of the fringes' modulation per pixel (world/lens/defocus.h).
void sense_patterns(const RenderJob& job, const ShadingLanes& shading, const double* column, const double* glint_column,
                    const AreaLight* area, const double (*bounce)[kTilePixels], const double* modulation, int count,
                    RandomLanes* noise, PatternLanes& out);

// The columns the mirror lobes reflect: a lobe gathers light from around the mirror direction, so from a
// column 1 to 8 projector columns to either side of the one that lights the pixel, drawn from `draw`.
void glint_columns(const ShadingLanes& shading, const double* column, int count, Random& draw, double* glint_column);

// Picture k of the tile as bytes into the caller's whole picture.
void store_pattern(const RenderJob& job, const TileSight& sight, const PatternLanes& lanes, int k, unsigned char* picture);

}  // namespace zemb
