#include "world/light/pattern_pictures.h"

#include <algorithm>

#include "world/light/fringe_trig.h"
#include "world/render/lane_code.h"

namespace zemb {

namespace {

// The Gray code of the half periods that each lane's column lies in.
ZEMB_LANE_LOOPS void gray_codes(const PatternSet& set, const double* column, int n, int* gray) {
    const double per_step = 1.0 / set.code_step();
    for (int i = 0; i < n; ++i) gray[i] = gray_code_at(column[i], per_step);
}

// The phase pictures' light drawn towards its mean by `modulation`: a blur keeps a cosine's mean and
// scales its swing.
ZEMB_LANE_LOOPS void blur_fringes(const PatternSet& set, const double* modulation, int n, PatternLanes& out) {
    const int first = set.first_phase(), steps = set.phase_steps();
    alignas(64) double mean[kTilePixels];
    std::fill(mean, mean + n, 0.0);
    for (int k = 0; k < steps; ++k)
        for (int i = 0; i < n; ++i) mean[i] += out.value[first + k][i];
    for (int i = 0; i < n; ++i) mean[i] *= 1.0 / steps;
    for (int k = 0; k < steps; ++k) {
        double* p = out.value[first + k];
        for (int i = 0; i < n; ++i) p[i] = mean[i] + modulation[i] * (p[i] - mean[i]);
    }
}

}  // namespace

ZEMB_LANE_LOOPS void pattern_lights(const PatternSet& set, const ShadingLanes& shading, const double* column,
                                    const double* glint_column, int n, double (*light)[kTilePixels]) {
    const double* ambient = shading.mono_ambient;
    const double* projected = shading.mono_projected;
    const double* glint = shading.mono_glint;
    // Most tiles hold no shiny surface: their lobes' light is zero, so its column's code and phase are
    // not worked out.
    double brightest_glint = 0;
    for (int i = 0; i < n; ++i) brightest_glint = glint[i] > brightest_glint ? glint[i] : brightest_glint;
    const bool glints = brightest_glint > 0;
    // The Gray codes of the lit column and of the column the lobe reflects, and the phases of both: one
    // sine and cosine per lane serve every phase step, turned by the step's shift.
    alignas(64) int gray[kTilePixels], glint_gray[kTilePixels];
    alignas(64) double cosine[kTilePixels], sine[kTilePixels], glint_cosine[kTilePixels], glint_sine[kTilePixels];
    gray_codes(set, column, n, gray);
    const double per_period = 1.0 / set.period();
    for (int i = 0; i < n; ++i) sincos_turns(column[i] * per_period, sine[i], cosine[i]);
    if (glints) {
        gray_codes(set, glint_column, n, glint_gray);
        for (int i = 0; i < n; ++i) sincos_turns(glint_column[i] * per_period, glint_sine[i], glint_cosine[i]);
    }
    for (int k = 0; k < set.count(); ++k) {
        const Picture p = set.picture(k);
        double* out = light[k];
        if (p.kind == PictureKind::Lit || p.kind == PictureKind::Dark) {
            const double on = p.kind == PictureKind::Lit ? 1.0 : 0.0;
            for (int i = 0; i < n; ++i) out[i] = ambient[i] + on * projected[i];
            continue;
        }
        // The diffuse light takes the lit column's value, the mirror lobe's light the reflected column's;
        // without lobes, the lit column's alone (the same sums: the lobes add zero).
        if (p.kind == PictureKind::Phase) {
            double shift_sine, shift_cosine;
            sincos_turns(double(p.index) / set.phase_steps(), shift_sine, shift_cosine);
            if (glints)
                for (int i = 0; i < n; ++i)
                    out[i] = ambient[i] + fringe_value(cosine[i], sine[i], shift_cosine, shift_sine) * (projected[i] - glint[i]) +
                             fringe_value(glint_cosine[i], glint_sine[i], shift_cosine, shift_sine) * glint[i];
            else
                for (int i = 0; i < n; ++i)
                    out[i] = ambient[i] + fringe_value(cosine[i], sine[i], shift_cosine, shift_sine) * projected[i];
        } else if (glints) {
            for (int i = 0; i < n; ++i)
                out[i] = ambient[i] + double(code_bit(p, gray[i])) * (projected[i] - glint[i]) +
                         double(code_bit(p, glint_gray[i])) * glint[i];
        } else {
            for (int i = 0; i < n; ++i) out[i] = ambient[i] + double(code_bit(p, gray[i])) * projected[i];
        }
    }
}

void sense_patterns(const RenderJob& job, const ShadingLanes& shading, const double* column, const double* glint_column,
                    const AreaLight* area, const double (*bounce)[kTilePixels], const double* modulation, int count,
                    RandomLanes* noise, PatternLanes& out) {
    alignas(64) double deviates[kTilePixels + RandomLanes::kBatch];
    pattern_lights(job.patterns, shading, column, glint_column, count, out.value);
    if (area)
        for (int k = 0; k < job.patterns.count(); ++k)
            for (int i = 0; i < count; ++i)
                if (area->mixed[i]) out.value[k][i] = area->light[k][i];
    if (modulation) blur_fringes(job.patterns, modulation, count, out);
    for (int k = 0; k < job.patterns.count(); ++k) {
        // The ambient light is uniform, so its share of a pixel's grey is the albedo's scale.
        if (bounce)
            for (int i = 0; i < count; ++i) out.value[k][i] += shading.mono_ambient[i] * (1 / kAmbientLight) * bounce[k][i];
        if (noise) noise->normals(deviates, count);
        job.light.sense(out.value[k], noise ? deviates : nullptr, count, out.value[k]);
    }
}

void glint_columns(const ShadingLanes& shading, const double* column, int count, Random& draw, double* glint_column) {
    for (int i = 0; i < count; ++i) {
        glint_column[i] = column[i];
        if (shading.mono_glint[i] > 0)
            glint_column[i] += (draw.uniform() < 0.5 ? -1 : 1) * (1.0 + 7.0 * draw.uniform());
    }
}

void store_pattern(const RenderJob& job, const TileSight& sight, const PatternLanes& lanes, int k, unsigned char* picture) {
    const int columns = sight.u1 - sight.u0;
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns)
        job.light.quantise(lanes.value[k] + begin, columns,
                           picture + std::size_t(v) * job.targets.width + sight.u0);
}

}  // namespace zemb
