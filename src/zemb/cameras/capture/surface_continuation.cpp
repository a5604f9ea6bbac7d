#include "cameras/capture/surface_continuation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "cameras/capture/row_bands.h"
#include "core/kth_smallest.h"
#include "world/render/lane_code.h"
#include "world/render/render_pool.h"

namespace zemb {

namespace {

// Whether a pixel holds a point that the filter sees: measured and not refused.
struct Present {
    const PointGrid& g;
    const unsigned char* refused;
    bool operator()(std::size_t i) const { return g.valid(i) && !(refused && refused[i]); }
};

// A point's depth noise relative to the capture's scale: z^2 / amplitude, with the amplitude up to a
// constant factor from the confidence c = A / (A + k), A = k c / (1 - c).
inline double relative_noise(double z, double c) {
    const double weak = c > 0 ? (1 - std::min(c, 0.999)) / c : 1e3;
    return z * z * weak;
}

// Marks in `sides` the points u of a row (from .. to - 1) whose depth z[u] the next two points near[u]
// and far[u] extrapolate within tolerance[u]; false where any of them is NaN. Pointers of their own,
// which nothing else stored can alias, and marks as wide as the depths keep the loop in vector code.
ZEMB_LANE_LOOPS void extrapolates(const double* __restrict z, const double* __restrict near, const double* __restrict far,
                                  const double* __restrict tolerance, int from, int to, std::int64_t* __restrict sides) {
    for (int u = from; u < to; ++u) sides[u] |= std::fabs(z[u] - (2 * near[u] - far[u])) <= tolerance[u];
}

// The depths of a row of n points (NaN where none is present: not measured, or refused) and each one's
// tolerance as the nearer of two points that extrapolate another: `sigmas` times its depth noise, at
// least kContinuationFloor, at most `max_deviation`.
ZEMB_LANE_LOOPS void present_depths(const double* __restrict points, const unsigned char* __restrict refused,
                                    const double* __restrict confidence, int n, double sigmas, double max_deviation,
                                    double* __restrict depth, double* __restrict tolerance) {
    for (int u = 0; u < n; ++u) {
        const double z = points[3 * u + 2];
        depth[u] = refused && refused[u] ? std::numeric_limits<double>::quiet_NaN() : z;
        tolerance[u] = std::min(max_deviation, std::max(sigmas * relative_noise(z, confidence[u]), kContinuationFloor));
    }
}

}  // namespace

// The work memory stays with the calling thread for the next capture.
NoiseScale::NoiseScale(PointGrid grid, const double* confidence, const unsigned char* refused)
    : grid_(grid), confidence_(confidence), refused_(refused) {
    thread_local std::vector<double> ratios, scratch;
    thread_local std::vector<std::size_t> counts;
    const int rows = (grid.height + kSampledRows - 1) / kSampledRows;
    stretch_ = grid.width > 2 ? std::size_t(grid.width) - 2 : 0;
    ratios.resize(std::size_t(rows) * stretch_);
    counts.assign(std::size_t(rows), 0);
    ratios_ = &ratios;
    scratch_ = &scratch;
    counts_ = &counts;
    // Through pointers: in the helpers' code the thread_local names would be their own threads' vectors.
    rows_out_ = ratios.data();
    rows_count_ = counts.data();
}

void NoiseScale::rows(int first_row, int end_row) {
    const Present present{grid_, refused_};
    const PointGrid& g = grid_;
    for (int v = (first_row + kSampledRows - 1) / kSampledRows * kSampledRows; v < end_row; v += kSampledRows) {
        const int r = v / kSampledRows;
        double* out = rows_out_ + std::size_t(r) * stretch_;
        std::size_t n = 0;
        for (int u = 1; u + 1 < g.width; ++u) {
            const std::size_t i = std::size_t(v) * g.width + u;
            if (!(present(i - 1) && present(i) && present(i + 1))) continue;
            const double z = g.points[3 * i + 2];
            const double second = g.points[3 * (i - 1) + 2] - 2 * z + g.points[3 * (i + 1) + 2];
            out[n++] = std::fabs(second) / relative_noise(z, confidence_[i]);
        }
        rows_count_[r] = n;
    }
}

double NoiseScale::scale() const {
    // The stretches packed in row order.
    std::vector<double>& ratios = *ratios_;
    std::size_t total = 0;
    for (std::size_t r = 0; r < counts_->size(); ++r) {
        std::memmove(ratios.data() + total, ratios.data() + r * stretch_, rows_count_[r] * sizeof(double));
        total += rows_count_[r];
    }
    if (total == 0) return 0.0;
    scratch_->resize(total);
    return 1.4826 * kth_smallest(ratios.data(), total, total / 2, scratch_->data());
}

void mark_discontinuous_points(PointGrid g, const double* confidence, double max_deviation, unsigned char* marks,
                               const unsigned char* refused, const NoiseScale* sampled, const BandsDone* then) {
    std::optional<NoiseScale> own;
    if (!sampled) {
        // A sampled row on each of the renderer's threads.
        own.emplace(g, confidence, refused);
        run_tiles((g.height + kSampledRows - 1) / kSampledRows,
                  [&](int r) { own->rows(r * kSampledRows, r * kSampledRows + 1); });
        sampled = &*own;
    }
    const double scale = sampled->scale();
    const int w = g.width, h = g.height;
    constexpr int kSteps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    // With `then`: a band's work may change what the test reads of its rows (its refused points), so it
    // waits until the band and both of its neighbours are tested; the last of the three to finish runs it.
    const int rows_per_band = then ? then->rows_per_band : band_rows(h);
    const int bands = (h + rows_per_band - 1) / rows_per_band;
    std::unique_ptr<std::atomic<int>[]> tested(then ? new std::atomic<int>[std::size_t(bands)]() : nullptr);
    auto band_tested = [&](int band) {
        for (int next = std::max(0, band - 1); next <= std::min(bands - 1, band + 1); ++next) {
            const int neighbours = std::min(bands - 1, next + 1) - std::max(0, next - 1) + 1;
            if (tested[next].fetch_add(1, std::memory_order_acq_rel) + 1 == neighbours)
                then->work(next * rows_per_band, std::min(h, (next + 1) * rows_per_band));
        }
    };
    for_each_band(h, rows_per_band, [&](int first_row, int end_row) {
        // Each row's depths (NaN where no point is present) and the tolerance of each point as the near one
        // of a test, in a ring of the five rows a row's tests reach, so that the tests run a direction at a
        // time along whole rows with no branch: a NaN fails every comparison, as a missing point fails
        // the test.
        thread_local std::vector<double> ring;
        thread_local std::vector<std::int64_t> counts;
        ring.resize(10 * std::size_t(w));
        counts.resize(2 * std::size_t(w));
        double* const rows = ring.data();
        std::int64_t* const directions = counts.data();  // per pixel of the row: how many continue
        std::int64_t* const sides = directions + w;      // and whether one direction's sides do
        auto depth_row = [&](int r) { return rows + std::size_t(r % 5) * w; };
        auto tolerance_row = [&](int r) { return rows + std::size_t(5 + r % 5) * w; };
        auto fill = [&](int r) {
            const std::size_t first = std::size_t(r) * w;
            present_depths(g.points + 3 * first, refused ? refused + first : nullptr, confidence + first, w,
                           kContinuationSigmas * scale, max_deviation, depth_row(r), tolerance_row(r));
        };
        for (int r = std::max(0, first_row - 2); r < std::min(h, first_row + 2); ++r) fill(r);
        for (int v = first_row; v < end_row; ++v) {
            if (v + 2 < h) fill(v + 2);
            const double* z = depth_row(v);
            std::fill(directions, directions + w, 0);
            // A direction continues when either side's next two points extrapolate the point's depth.
            for (const auto& step : kSteps) {
                std::fill(sides, sides + w, 0);
                for (int side = 1; side >= -1; side -= 2) {
                    const int du = side * step[0], dv = side * step[1];
                    const int far_row = v + 2 * dv;
                    if (far_row < 0 || far_row >= h) continue;
                    const double* near = depth_row(v + dv) + du;
                    const double* far = depth_row(far_row) + 2 * du;
                    const double* tolerance = tolerance_row(v + dv) + du;
                    extrapolates(z, near, far, tolerance, std::max(0, -2 * du), std::min(w, w - 2 * du), sides);
                }
                for (int u = 0; u < w; ++u) directions[u] += sides[u];
            }
            unsigned char* out = marks + std::size_t(v) * w;
            for (int u = 0; u < w; ++u) out[u] = (z[u] == z[u]) & (directions[u] < 2);
        }
        if (then) band_tested(first_row / rows_per_band);
    });
}

void drop_discontinuous_points(PointGrid g, const double* confidence, double max_deviation, int* marks,
                               const unsigned char* refused) {
    // The marks a byte per pixel, in the front of the ints' memory.
    unsigned char* const flags = reinterpret_cast<unsigned char*>(marks);
    mark_discontinuous_points(g, confidence, max_deviation, flags, refused);
    for_each_pixel_band(g.width, g.height, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (flags[i]) g.drop(i);
    });
}

}  // namespace zemb
