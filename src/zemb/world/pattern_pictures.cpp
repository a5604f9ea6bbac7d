/*
 * Turns shaded surface lanes into the pictures of the projected patterns and writes them out as
 * bytes. Each picture starts as grey levels from pattern_light, takes its edge pixels from the
 * area samples, and then goes through the radiometry's sensing in place. Reflected columns must be
 * ready before sensing, because a mirror glint shows the pattern of another projector column than
 * the surface's own.
 */
#include "world/pattern_pictures.h"

#include "world/lane_code.h"

namespace zemb {

// The glint is a part of the projected light, so the fully lit and dark pictures need no split.
// The others light the glint by its own column and the rest by the surface's.
ZEMB_LANE_LOOPS void pattern_light(const PatternSet& set, int k, const ShadingLanes& shading, const double* column,
                                   const double* glint_column, int n, double* light) {
    const double* ambient = shading.mono_ambient;
    const double* projected = shading.mono_projected;
    const double* glint = shading.mono_glint;
    if (k == 0 || k == 1) {
        const double share = k == 0 ? 1.0 : 0.0;
        for (int i = 0; i < n; ++i) light[i] = ambient[i] + share * projected[i];
        return;
    }
    if (k < set.first_phase()) {
        for (int i = 0; i < n; ++i)
            light[i] = ambient[i] + pattern_value(set, k, column[i]) * (projected[i] - glint[i]) +
                       (glint[i] != 0 ? pattern_value(set, k, glint_column[i]) * glint[i] : 0.0);
        return;
    }
    // The cosine fringes, vectorised: share = 0.5 + 0.5 cos(2 pi c / period - shift).
    const double per_column = 2 * 3.14159265358979323846 / PatternSet::kPeriod;
    // Each picture shifts the fringe by a quarter period, 8 columns of 32, so decode_patterns gets
    // the cosine from pictures 0 less 2 and the sine from 1 less 3.
    const double shift = (k - set.first_phase()) * 3.14159265358979323846 / 2;
    for (int i = 0; i < n; ++i) {
        const double direct = 0.5 + 0.5 * std::cos(per_column * column[i] - shift);
        const double reflected = 0.5 + 0.5 * std::cos(per_column * glint_column[i] - shift);
        light[i] = ambient[i] + direct * (projected[i] - glint[i]) + reflected * glint[i];
    }
}

void sense_patterns(const RenderJob& job, const ShadingLanes& shading, const double* column, const double* glint_column,
                    const AreaLight* area, int count, RandomLanes* noise, PatternLanes& out) {
    alignas(64) double deviates[kTilePixels + RandomLanes::kLanes];
    for (int k = 0; k < job.patterns.count(); ++k) {
        pattern_light(job.patterns, k, shading, column, glint_column, count, out.value[k]);
        // Mixed pixels are replaced before sensing, so their noise follows the blended light.
        if (area)
            for (int i = 0; i < count; ++i)
                if (area->mixed[i]) out.value[k][i] = area->light[k][i];
        if (noise) noise->normals(deviates, count);
        job.light.sense(out.value[k], noise ? deviates : nullptr, count, out.value[k]);
    }
}

void glint_columns(const ShadingLanes& shading, const double* column, int count, Random& draw, double* glint_column) {
    for (int i = 0; i < count; ++i) {
        glint_column[i] = column[i];
        // Lanes without glint use no draws and keep their column. A negative sign with a size draw
        // of 0.5 moves column 100 to 95.5.
        if (shading.mono_glint[i] > 0)
            glint_column[i] += (draw.uniform() < 0.5 ? -1 : 1) * (1.0 + 7.0 * draw.uniform());
    }
}

void store_pattern(const RenderJob& job, const TileSight& sight, const PatternLanes& lanes, int k, unsigned char* picture) {
    const int columns = sight.u1 - sight.u0;
    // The lanes are packed row by row at the tile's width, while the picture steps by its full
    // width.
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns)
        job.light.quantise(lanes.value[k] + begin, columns,
                           picture + std::size_t(v) * job.targets.width + sight.u0);
}

}  // namespace zemb
