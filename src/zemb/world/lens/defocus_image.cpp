#include "world/lens/defocus_image.h"

#include <algorithm>
#include <cmath>

#include "world/lens/defocus.h"
#include "world/light/noise.h"
#include "world/render/lane_code.h"
#include "world/render/render_pool.h"

namespace zemb {

namespace {

constexpr int kMaxRadius = int(3 * kMaxBlurSigma) + 1;
constexpr int kSigmas = int(kMaxBlurSigma * kBlurSteps) + 1;
constexpr int kBandRows = 16;
// The post pass's noise streams lie beyond every tile's (a tile takes a few streams of its own).
constexpr std::uint64_t kFirstBandStream = std::uint64_t(1) << 40;

// The Gaussian kernels of every sigma step, to three sigmas, normalised: weights[s][r] for the offsets
// -radius(s) .. radius(s) at r - kMaxRadius.
struct Kernels {
    float weights[kSigmas][2 * kMaxRadius + 1];
    int radius[kSigmas];

    Kernels() {
        for (int s = 0; s < kSigmas; ++s) {
            const double sigma = double(s) / kBlurSteps;
            radius[s] = std::min(kMaxRadius, int(std::ceil(3 * sigma)));
            double sum = 0, w[2 * kMaxRadius + 1] = {};
            for (int r = -radius[s]; r <= radius[s]; ++r)
                sum += w[r + kMaxRadius] = sigma > 0 ? std::exp(-0.5 * r * r / (sigma * sigma)) : (r == 0);
            for (int r = 0; r <= 2 * kMaxRadius; ++r) weights[s][r] = float(w[r] / sum);
        }
    }
};

const Kernels& kernels() {
    static const Kernels k;
    return k;
}

// The weights of a row's pixels at each offset -reach .. reach of their own kernels (zero beyond a kernel's
// radius), offset by offset: weights[(offset + reach) * width + u].
void row_weights(const std::uint8_t* blur, int reach, int width, std::vector<float>& weights) {
    const Kernels& k = kernels();
    weights.resize(std::size_t(2 * reach + 1) * width);
    for (int u = 0; u < width; ++u) {
        const float* kernel = k.weights[blur[u]] + kMaxRadius;
        for (int r = -reach; r <= reach; ++r) weights[std::size_t(r + reach) * width + u] = kernel[r];
    }
}

// sum += weight * source over a row of `width` values.
ZEMB_LANE_LOOPS void add_weighted(const float* weight, const float* source, int width, float* __restrict sum) {
    for (int u = 0; u < width; ++u) sum[u] += weight[u] * source[u];
}

// Row `v` blurred along itself into `out` (its channels' rows one after the other), each pixel by its own
// kernel, offsets out to `reach` (the edges of the image repeat its outermost pixels, through `padded`:
// a channel's row with `reach` pixels more each side).
void blur_row(const ImageLight& in, int v, int reach, std::vector<float>& weights, std::vector<float>& padded,
              float* out) {
    const int w = in.width, c = in.channels;
    padded.resize(std::size_t(w + 2 * reach));
    row_weights(&in.blur[std::size_t(v) * w], reach, w, weights);
    for (int ch = 0; ch < c; ++ch) {
        const std::uint16_t* row = in.row(v, ch);
        constexpr float kGrey = float(1 / ImageLight::kLightSteps);
        for (int u = -reach; u < w + reach; ++u) padded[std::size_t(u + reach)] = kGrey * row[std::clamp(u, 0, w - 1)];
        float* to = out + std::size_t(ch) * w;
        std::fill(to, to + w, 0.0f);
        for (int r = -reach; r <= reach; ++r)
            add_weighted(&weights[std::size_t(r + reach) * w], padded.data() + reach + r, w, to);
    }
}

// The widest kernel any pixel takes.
int widest(const ImageLight& in) {
    const std::uint8_t most = *std::max_element(in.blur.begin(), in.blur.end());
    return kernels().radius[most];
}

// Each lane's blur as a kernel step: the lens's at its depth where it sees a surface, and `own` (the
// spread and the pixel's area) everywhere.
ZEMB_LANE_LOOPS void blur_steps(const Defocus& lens, const Eigen::Vector3d& axis, const Eigen::Vector3d& centre,
                                const double (*point)[kTilePixels], const LaneFlag* found, double own, int n,
                                std::uint8_t* out) {
    alignas(64) std::int32_t steps[kShadingLanes];
    const double ax = axis.x(), ay = axis.y(), az = axis.z(), cx = centre.x(), cy = centre.y(), cz = centre.z();
    const double spread = lens.spread_variance();
    for (int i = 0; i < n; ++i) {
        const double depth = ax * (point[0][i] - cx) + ay * (point[1][i] - cy) + az * (point[2][i] - cz);
        const double variance = found[i] ? own + lens.variance_at_inverse(1.0 / depth) - spread : own;
        const double step = std::sqrt(variance) * kBlurSteps + 0.5;
        steps[i] = std::int32_t(step < kSigmas - 1 ? step : kSigmas - 1);
    }
    for (int i = 0; i < n; ++i) out[i] = std::uint8_t(steps[i]);
}

}  // namespace

void ImageLight::resize(int w, int h, int c) {
    width = w;
    height = h;
    channels = c;
    light.resize(std::size_t(w) * h * c);
    blur.resize(std::size_t(w) * h);
}

void keep_image_light(const Defocus& lens, const Eigen::Matrix3d& camera_rotation, const Eigen::Vector3d& camera_centre,
                      const TileSight& sight, const ShadingLanes& shading, const LaneFlag* found, double share,
                      ImageLight& out) {
    // A pixel integrates the light over its area: the variance of a box one pixel wide.
    const double own = lens.spread_variance() + 1.0 / 12;
    const int columns = sight.u1 - sight.u0, c = out.channels;
    alignas(64) std::uint8_t steps[kShadingLanes];
    blur_steps(lens, camera_rotation.col(2), camera_centre, sight.point, found, own, sight.count, steps);
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns) {
        std::copy(steps + begin, steps + begin + columns, &out.blur[std::size_t(v) * out.width + sight.u0]);
        for (int ch = 0; ch < c; ++ch) {
            const double* ambient = (c == 1 ? shading.mono_ambient : shading.ambient[ch]) + begin;
            const double* projected = (c == 1 ? shading.mono_projected : shading.projected[ch]) + begin;
            std::uint16_t* light = out.row(v, ch) + sight.u0;
            for (int j = 0; j < columns; ++j) {
                const double steps = (ambient[j] + share * projected[j]) * ImageLight::kLightSteps + 0.5;
                light[j] = std::uint16_t(steps < 65535.0 ? steps : 65535.0);
            }
        }
    }
}

void expose_blurred(const RenderJob& job, const ImageLight& in) {
    const int w = in.width, h = in.height, c = in.channels;
    const int bands = (h + kBandRows - 1) / kBandRows;
    const int reach = widest(in);
    const std::function<void(int)> band = [&](int b) {
        const int v0 = b * kBandRows, v1 = std::min(h, v0 + kBandRows);
        // The rows this band's pixels reach, blurred along the rows first.
        const int first = std::max(0, v0 - reach), last = std::min(h, v1 + reach);
        struct Scratch {
            std::vector<float> across, padded, sum, weights;
        };
        Scratch& scratch = per_thread<Scratch>();
        const std::size_t row = std::size_t(w) * c;
        scratch.across.resize(std::size_t(last - first) * row);
        scratch.sum.resize(row);
        for (int v = first; v < last; ++v)
            blur_row(in, v, reach, scratch.weights, scratch.padded, &scratch.across[(v - first) * row]);
        alignas(64) double values[kShadingLanes], deviates[kShadingLanes + RandomLanes::kBatch];
        RandomLanes noise(job.seed, kFirstBandStream + std::uint64_t(b));
        for (int v = v0; v < v1; ++v) {
            // Then down the columns, each pixel by its own kernel again.
            float* sum = scratch.sum.data();
            std::fill(sum, sum + row, 0.0f);
            row_weights(&in.blur[std::size_t(v) * w], reach, w, scratch.weights);
            for (int ch = 0; ch < c; ++ch)
                for (int r = -reach; r <= reach; ++r)
                    add_weighted(&scratch.weights[std::size_t(r + reach) * w],
                                 &scratch.across[(std::clamp(v + r, 0, h - 1) - first) * row + std::size_t(ch) * w], w,
                                 sum + std::size_t(ch) * w);
            unsigned char* out = job.targets.image + std::size_t(v) * row;
            for (int u0 = 0; u0 < w; u0 += kShadingLanes) {
                const int lanes = std::min(kShadingLanes, w - u0);
                for (int ch = 0; ch < c; ++ch) {
                    std::copy(sum + std::size_t(ch) * w + u0, sum + std::size_t(ch) * w + u0 + lanes, values);
                    if (job.noisy) noise.normals(deviates, lanes);
                    job.light.expose_light(values, lanes, job.noisy ? deviates : nullptr, c, out + std::size_t(u0) * c + ch);
                }
            }
        }
    };
    run_tiles(bands, band);
}

}  // namespace zemb
