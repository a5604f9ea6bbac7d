#include "world/lens/defocus_image.h"

#include <algorithm>
#include <cmath>

#include "world/lens/defocus.h"
#include "world/light/noise.h"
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

// The light of rows first .. first + count - 1 blurred along the rows, each pixel by its own kernel
// (the edges of the image repeat its outermost pixels).
void blur_rows(const ImageLight& in, int first, int count, float* out) {
    const Kernels& k = kernels();
    const int w = in.width, c = in.channels;
    for (int v = first; v < first + count; ++v) {
        const float* row = &in.light[std::size_t(v) * w * c];
        const std::uint8_t* blur = &in.blur[std::size_t(v) * w];
        float* to = out + std::size_t(v - first) * w * c;
        for (int u = 0; u < w; ++u) {
            const int s = blur[u], radius = k.radius[s];
            const float* weight = k.weights[s] + kMaxRadius;
            for (int ch = 0; ch < c; ++ch) {
                float sum = 0;
                for (int r = -radius; r <= radius; ++r) sum += weight[r] * row[std::clamp(u + r, 0, w - 1) * c + ch];
                to[u * c + ch] = sum;
            }
        }
    }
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
    const int c = out.channels;
    for (int v = sight.v0, i = 0; v < sight.v1; ++v)
        for (int u = sight.u0; u < sight.u1; ++u, ++i) {
            const std::size_t pixel = std::size_t(v) * out.width + u;
            for (int ch = 0; ch < c; ++ch) {
                const double ambient = c == 1 ? shading.mono_ambient[i] : shading.ambient[ch][i];
                const double projected = c == 1 ? shading.mono_projected[i] : shading.projected[ch][i];
                out.light[pixel * c + ch] = float(ambient + share * projected);
            }
            double variance = own;
            if (found[i]) {
                const double depth = axis.x() * (sight.point[0][i] - camera_centre.x()) +
                                     axis.y() * (sight.point[1][i] - camera_centre.y()) +
                                     axis.z() * (sight.point[2][i] - camera_centre.z());
                variance += lens.variance(depth) - lens.spread_variance();
            }
            const double steps = std::sqrt(variance) * kBlurSteps + 0.5;
            out.blur[pixel] = std::uint8_t(std::min(double(kSigmas - 1), steps));
        }
}

void expose_blurred(const RenderJob& job, const ImageLight& in) {
    const Kernels& k = kernels();
    const int w = in.width, h = in.height, c = in.channels;
    const int bands = (h + kBandRows - 1) / kBandRows;
    const std::function<void(int)> band = [&](int b) {
        const int v0 = b * kBandRows, v1 = std::min(h, v0 + kBandRows);
        // The rows this band's pixels reach, blurred along the rows first.
        const int first = std::max(0, v0 - kMaxRadius), last = std::min(h, v1 + kMaxRadius);
        std::vector<float>& across = per_thread<std::vector<float>>();
        across.resize(std::size_t(last - first) * w * c);
        blur_rows(in, first, last - first, across.data());
        alignas(64) double values[kShadingLanes], deviates[kShadingLanes + RandomLanes::kBatch];
        RandomLanes noise(job.seed, kFirstBandStream + std::uint64_t(b));
        for (int v = v0; v < v1; ++v) {
            const std::uint8_t* blur = &in.blur[std::size_t(v) * w];
            unsigned char* out = job.targets.image + std::size_t(v) * w * c;
            for (int u0 = 0; u0 < w; u0 += kShadingLanes) {
                const int lanes = std::min(kShadingLanes, w - u0);
                for (int ch = 0; ch < c; ++ch) {
                    for (int j = 0; j < lanes; ++j) {
                        const int u = u0 + j, s = blur[u], radius = k.radius[s];
                        const float* weight = k.weights[s] + kMaxRadius;
                        float sum = 0;
                        for (int r = -radius; r <= radius; ++r)
                            sum += weight[r] * across[(std::size_t(std::clamp(v + r, 0, h - 1) - first) * w + u) * c + ch];
                        values[j] = sum;
                    }
                    if (job.noisy) noise.normals(deviates, lanes);
                    job.light.expose_light(values, lanes, job.noisy ? deviates : nullptr, c, out + std::size_t(u0) * c + ch);
                }
            }
        }
    };
    run_tiles(bands, band);
}

}  // namespace zemb
