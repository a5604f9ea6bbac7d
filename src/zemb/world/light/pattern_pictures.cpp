#include "world/light/pattern_pictures.h"

#include "world/light/fringe_trig.h"
#include "world/render/lane_code.h"

namespace zemb {

namespace {

// The Gray code of the half periods that each lane's column lies in.
ZEMB_LANE_LOOPS void gray_codes(const double* column, int n, int* gray) {
    for (int i = 0; i < n; ++i) {
        const int step = int(std::floor(column[i] * (1.0 / PatternSet::kCodeStep)));
        gray[i] = step ^ (step >> 1);
    }
}

// The phase pictures' light drawn towards its mean by `modulation`: a blur keeps a cosine's mean and
// scales its swing.
ZEMB_LANE_LOOPS void blur_fringes(const PatternSet& set, const double* modulation, int n, PatternLanes& out) {
    static_assert(PatternSet::kPhaseSteps == 4, "four shifts by quarter periods");
    double* p0 = out.value[set.first_phase()];
    double* p1 = out.value[set.first_phase() + 1];
    double* p2 = out.value[set.first_phase() + 2];
    double* p3 = out.value[set.first_phase() + 3];
    for (int i = 0; i < n; ++i) {
        const double mean = 0.25 * (p0[i] + p1[i] + p2[i] + p3[i]), m = modulation[i];
        p0[i] = mean + m * (p0[i] - mean);
        p1[i] = mean + m * (p1[i] - mean);
        p2[i] = mean + m * (p2[i] - mean);
        p3[i] = mean + m * (p3[i] - mean);
    }
}

}  // namespace

ZEMB_LANE_LOOPS void pattern_lights(const PatternSet& set, const ShadingLanes& shading, const double* column,
                                    const double* glint_column, int n, double (*light)[kTilePixels]) {
    static_assert(PatternSet::kPhaseSteps == 4, "the fringes are shifted by quarter periods");
    const double* ambient = shading.mono_ambient;
    const double* projected = shading.mono_projected;
    const double* glint = shading.mono_glint;
    // Lit and dark.
    for (int i = 0; i < n; ++i) {
        light[0][i] = ambient[i] + projected[i];
        light[1][i] = ambient[i];
    }
    // Most tiles hold no shiny surface: their lobes' light is zero, so its column's code and phase are
    // taken as the lit column's rather than worked out.
    double brightest_glint = 0;
    for (int i = 0; i < n; ++i) brightest_glint = glint[i] > brightest_glint ? glint[i] : brightest_glint;
    const bool glints = brightest_glint > 0;
    // The Gray-code bits, most significant first, of the lit column and of the column the lobe reflects.
    alignas(64) int gray[kTilePixels], glint_gray[kTilePixels];
    gray_codes(column, n, gray);
    if (glints) gray_codes(glint_column, n, glint_gray);
    const int* lobe_gray = glints ? glint_gray : gray;
    for (int b = 0; b < set.gray_bits; ++b) {
        const int bit = set.gray_bits - 1 - b;
        double* out = light[2 + b];
        for (int i = 0; i < n; ++i)
            out[i] = ambient[i] + double((gray[i] >> bit) & 1) * (projected[i] - glint[i]) +
                     double((lobe_gray[i] >> bit) & 1) * glint[i];
    }
    // The cosine fringes shifted by quarter periods: 0.5 + 0.5 cos(phase - k pi / 2) is 0.5 plus half of
    // cos, sin, -cos, -sin of the phase, so one sine and cosine per lane serve all four.
    alignas(64) double cosine[kTilePixels], sine[kTilePixels], glint_cosine[kTilePixels], glint_sine[kTilePixels];
    for (int i = 0; i < n; ++i) sincos_turns(column[i] * (1.0 / PatternSet::kPeriod), sine[i], cosine[i]);
    if (glints)
        for (int i = 0; i < n; ++i)
            sincos_turns(glint_column[i] * (1.0 / PatternSet::kPeriod), glint_sine[i], glint_cosine[i]);
    const int first = set.first_phase();
    for (int k = 0; k < PatternSet::kPhaseSteps; ++k) {
        const double sign = k < 2 ? 0.5 : -0.5;
        const double* direct = k % 2 ? sine : cosine;
        const double* reflected = glints ? (k % 2 ? glint_sine : glint_cosine) : direct;
        double* out = light[first + k];
        for (int i = 0; i < n; ++i)
            out[i] = ambient[i] + (0.5 + sign * direct[i]) * (projected[i] - glint[i]) +
                     (0.5 + sign * reflected[i]) * glint[i];
    }
}

void sense_patterns(const RenderJob& job, const ShadingLanes& shading, const double* column, const double* glint_column,
                    const AreaLight* area, const double* modulation, int count, RandomLanes* noise, PatternLanes& out) {
    alignas(64) double deviates[kTilePixels + RandomLanes::kBatch];
    pattern_lights(job.patterns, shading, column, glint_column, count, out.value);
    if (area)
        for (int k = 0; k < job.patterns.count(); ++k)
            for (int i = 0; i < count; ++i)
                if (area->mixed[i]) out.value[k][i] = area->light[k][i];
    if (modulation) blur_fringes(job.patterns, modulation, count, out);
    for (int k = 0; k < job.patterns.count(); ++k) {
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
