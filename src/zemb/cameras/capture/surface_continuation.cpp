#include "cameras/capture/surface_continuation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cameras/capture/row_bands.h"
#include "core/kth_smallest.h"
#include "world/render/render_pool.h"

namespace zemb {

namespace {

// The rows every how many the noise is estimated from: tens of thousands of second differences, for a
// median within a per cent, at a small part of the filter's cost.
constexpr int kSampledRows = 24;

// A point's depth noise relative to the capture's scale: z^2 / amplitude, with the amplitude up to a
// constant factor from the confidence c = A / (A + k), A = k c / (1 - c).
// Whether a pixel holds a point that the filter sees: measured and not refused.
struct Present {
    const PointGrid& g;
    const unsigned char* refused;
    bool operator()(std::size_t i) const { return g.valid(i) && !(refused && refused[i]); }
};

inline double relative_noise(double z, double c) {
    const double weak = c > 0 ? (1 - std::min(c, 0.999)) / c : 1e3;
    return z * z * weak;
}

// The capture's depth noise scale: the median, over sampled rows, of the second differences of depth
// along rows (their spread is that of the extrapolation the filter tests) relative to each point's
// relative noise, scaled from a median absolute deviation to a standard deviation.
double noise_scale(const PointGrid& g, const double* confidence, const Present& present) {
    // Each sampled row's ratios into a stretch of its own, the rows on the renderer's threads, then the
    // stretches packed in row order. The work memory stays with the thread for the next capture.
    thread_local std::vector<double> ratios, scratch;
    thread_local std::vector<std::size_t> counts;
    const int rows = (g.height + kSampledRows - 1) / kSampledRows;
    const std::size_t stretch = g.width > 2 ? std::size_t(g.width) - 2 : 0;
    ratios.resize(std::size_t(rows) * stretch);
    counts.assign(std::size_t(rows), 0);
    // Through pointers: in the helpers' code the thread_local names would be their own threads' vectors.
    double* const rows_out = ratios.data();
    std::size_t* const rows_count = counts.data();
    run_tiles(rows, [&](int r) {
        const int v = r * kSampledRows;
        double* out = rows_out + std::size_t(r) * stretch;
        std::size_t n = 0;
        for (int u = 1; u + 1 < g.width; ++u) {
            const std::size_t i = std::size_t(v) * g.width + u;
            if (!(present(i - 1) && present(i) && present(i + 1))) continue;
            const double z = g.points[3 * i + 2];
            const double second = g.points[3 * (i - 1) + 2] - 2 * z + g.points[3 * (i + 1) + 2];
            out[n++] = std::fabs(second) / relative_noise(z, confidence[i]);
        }
        rows_count[r] = n;
    });
    std::size_t total = 0;
    for (int r = 0; r < rows; ++r) {
        std::memmove(ratios.data() + total, ratios.data() + std::size_t(r) * stretch, counts[std::size_t(r)] * sizeof(double));
        total += counts[std::size_t(r)];
    }
    if (total == 0) return 0.0;
    scratch.resize(4 * total);
    return 1.4826 * kth_smallest(ratios.data(), total, total / 2, scratch.data());
}

}  // namespace

void drop_discontinuous_points(PointGrid g, const double* confidence, double max_deviation, int* marks,
                               const unsigned char* refused) {
    const Present present{g, refused};
    const double scale = noise_scale(g, confidence, present);
    const int w = g.width, h = g.height;
    constexpr int kSteps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for_each_band(h, [&](int first_row, int end_row) {
        for (int v = first_row; v < end_row; ++v)
            for (int u = 0; u < w; ++u) {
                const std::size_t i = std::size_t(v) * w + u;
                marks[i] = 0;
                if (!present(i)) continue;
                const double z = g.points[3 * i + 2];
                // Whether the two points `side` steps of (du, dv) away extrapolate this one's depth.
                auto continues = [&](int du, int dv) {
                    const int u2 = u + 2 * du, v2 = v + 2 * dv;
                    if (u2 < 0 || v2 < 0 || u2 >= w || v2 >= h) return false;
                    const std::size_t near = std::size_t(v + dv) * w + (u + du), far = std::size_t(v2) * w + u2;
                    if (!(present(near) && present(far))) return false;
                    const double z1 = g.points[3 * near + 2];
                    const double tolerance = std::min(
                        max_deviation,
                        std::max(kContinuationSigmas * scale * relative_noise(z1, confidence[near]), kContinuationFloor));
                    return std::fabs(z - (2 * z1 - g.points[3 * far + 2])) <= tolerance;
                };
                int directions = 0;  // two are enough: a point inside a surface settles after two tests
                for (int d = 0; d < 4 && directions < 2; ++d)
                    directions += continues(kSteps[d][0], kSteps[d][1]) || continues(-kSteps[d][0], -kSteps[d][1]);
                marks[i] = directions < 2;
            }
    });
    for_each_pixel_band(w, h, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (marks[i]) g.drop(i);
    });
}

}  // namespace zemb
