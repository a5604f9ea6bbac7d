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
constexpr int kBandRows = 32;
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

// Adds `source` (a row of `width` pixels, `channels` values each) into `sum`, weighted by each pixel's
// own kernel at offset `offset`: zero beyond the kernel's radius.
ZEMB_LANE_LOOPS void add_offset(const Kernels& k, const std::uint8_t* blur, int offset, const float* source,
                                int width, int channels, float* __restrict sum) {
    alignas(64) float weight[kShadingLanes];
    for (int u0 = 0; u0 < width; u0 += kShadingLanes) {
        const int n = std::min(kShadingLanes, width - u0);
        for (int j = 0; j < n; ++j) weight[j] = k.weights[blur[u0 + j]][offset + kMaxRadius];
        float* to = sum + std::size_t(u0) * channels;
        const float* from = source + std::size_t(u0) * channels;
        if (channels == 1) {
            for (int j = 0; j < n; ++j) to[j] += weight[j] * from[j];
        } else {
            for (int j = 0; j < n; ++j) {
                to[3 * j] += weight[j] * from[3 * j];
                to[3 * j + 1] += weight[j] * from[3 * j + 1];
                to[3 * j + 2] += weight[j] * from[3 * j + 2];
            }
        }
    }
}

// Row `v` blurred along itself into `out`, each pixel by its own kernel, offsets out to `reach` (the edges
// of the image repeat its outermost pixels, through `padded`: the row with `reach` pixels more each side).
void blur_row(const ImageLight& in, int v, int reach, std::vector<float>& padded, float* out) {
    const int w = in.width, c = in.channels;
    const float* row = &in.light[std::size_t(v) * w * c];
    padded.resize(std::size_t(w + 2 * reach) * c);
    for (int u = -reach; u < w + reach; ++u)
        for (int ch = 0; ch < c; ++ch) padded[std::size_t(u + reach) * c + ch] = row[std::clamp(u, 0, w - 1) * c + ch];
    std::fill(out, out + std::size_t(w) * c, 0.0f);
    for (int r = -reach; r <= reach; ++r)
        add_offset(kernels(), &in.blur[std::size_t(v) * w], r, padded.data() + std::size_t(reach + r) * c, w, c, out);
}

// The widest kernel any pixel takes.
int widest(const ImageLight& in) {
    const std::uint8_t most = *std::max_element(in.blur.begin(), in.blur.end());
    return kernels().radius[most];
}

// Blur variances into kernel steps.
ZEMB_LANE_LOOPS void blur_steps(const double* variance, int n, std::uint8_t* out) {
    alignas(64) std::int32_t steps[kShadingLanes];
    for (int i = 0; i < n; ++i) {
        const double step = std::sqrt(variance[i]) * kBlurSteps + 0.5;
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
    const Eigen::Vector3d axis = camera_rotation.col(2);
    // A pixel integrates the light over its area: the variance of a box one pixel wide.
    const double own = lens.spread_variance() + 1.0 / 12;
    const int n = sight.count, columns = sight.u1 - sight.u0, c = out.channels;
    alignas(64) double variance[kShadingLanes];
    alignas(64) std::uint8_t steps[kShadingLanes];
    for (int i = 0; i < n; ++i) {
        const double depth = axis.x() * (sight.point[0][i] - camera_centre.x()) +
                             axis.y() * (sight.point[1][i] - camera_centre.y()) +
                             axis.z() * (sight.point[2][i] - camera_centre.z());
        variance[i] = found[i] ? own + lens.variance(depth) - lens.spread_variance() : own;
    }
    blur_steps(variance, n, steps);
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns) {
        const std::size_t first = std::size_t(v) * out.width + sight.u0;
        std::copy(steps + begin, steps + begin + columns, &out.blur[first]);
        float* light = &out.light[first * c];
        for (int ch = 0; ch < c; ++ch) {
            const double* ambient = (c == 1 ? shading.mono_ambient : shading.ambient[ch]) + begin;
            const double* projected = (c == 1 ? shading.mono_projected : shading.projected[ch]) + begin;
            for (int j = 0; j < columns; ++j) light[j * c + ch] = float(ambient[j] + share * projected[j]);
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
            std::vector<float> across, padded, sum;
        };
        Scratch& scratch = per_thread<Scratch>();
        const std::size_t row = std::size_t(w) * c;
        scratch.across.resize(std::size_t(last - first) * row);
        scratch.sum.resize(row);
        for (int v = first; v < last; ++v) blur_row(in, v, reach, scratch.padded, &scratch.across[(v - first) * row]);
        alignas(64) double values[kShadingLanes], deviates[kShadingLanes + RandomLanes::kBatch];
        RandomLanes noise(job.seed, kFirstBandStream + std::uint64_t(b));
        for (int v = v0; v < v1; ++v) {
            // Then down the columns, each pixel by its own kernel again.
            float* sum = scratch.sum.data();
            std::fill(sum, sum + row, 0.0f);
            for (int r = -reach; r <= reach; ++r)
                add_offset(kernels(), &in.blur[std::size_t(v) * w], r,
                           &scratch.across[(std::clamp(v + r, 0, h - 1) - first) * row], w, c, sum);
            unsigned char* out = job.targets.image + std::size_t(v) * row;
            for (int u0 = 0; u0 < w; u0 += kShadingLanes) {
                const int lanes = std::min(kShadingLanes, w - u0);
                for (int ch = 0; ch < c; ++ch) {
                    for (int j = 0; j < lanes; ++j) values[j] = sum[std::size_t(u0 + j) * c + ch];
                    if (job.noisy) noise.normals(deviates, lanes);
                    job.light.expose_light(values, lanes, job.noisy ? deviates : nullptr, c, out + std::size_t(u0) * c + ch);
                }
            }
        }
    };
    run_tiles(bands, band);
}

}  // namespace zemb
