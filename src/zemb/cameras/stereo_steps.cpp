#include "cameras/stereo_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cameras/row_bands.h"
#include "cameras/stream_stores.h"
#include "world/lens.h"

namespace zemb {
namespace {

constexpr double kEdgeJump = 0.02;  // a depth edge: a neighbour this fraction of the depth away

}  // namespace

void fill_holes(PointGrid grid, double* confidence, const double* points_alone, const double* confidence_alone) {
    for_each_pixel_band(grid.width, grid.height, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            if (grid.valid(i) || std::isnan(points_alone[3 * i + 2])) continue;
            std::memcpy(grid.points + 3 * i, points_alone + 3 * i, 3 * sizeof(double));
            confidence[i] = confidence_alone[i];
        }
    });
}

void drop_edge_points(PointGrid grid, int band, int* reach) {
    const int w = grid.width, h = grid.height;
    const double* points = grid.points;
    // A jump needs two measured depths: a comparison with NaN is false.
    auto jump = [](double a, double b) { return std::abs(a - b) > kEdgeJump * std::min(a, b); };
    // Row by row: the points beside an edge (a measured neighbour along the row or the column jumps
    // away), then the steps along the row from each pixel to the nearest of them, up to `band`.
    for_each_band(h, [&](int first_row, int end_row) {
        std::vector<char> edge(w);
        for (int y = first_row; y < end_row; ++y) {
            const double* here = points + std::size_t(y) * w * 3 + 2;  // z of the row, 3 apart
            const double* above = y > 0 ? here - std::size_t(w) * 3 : nullptr;
            const double* below = y + 1 < h ? here + std::size_t(w) * 3 : nullptr;
            // Without branches on the outcome, which noise makes unpredictable; a missing row above or
            // below reads as NaN.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            bool left_jump = false;
            for (int x = 0; x < w; ++x) {
                const double z = here[3 * x];
                const bool right_jump = x + 1 < w && jump(z, here[3 * x + 3]);
                edge[x] = left_jump | right_jump | jump(z, above ? above[3 * x] : nan) | jump(z, below ? below[3 * x] : nan);
                left_jump = right_jump;
            }
            int* row = reach + std::size_t(y) * w;
            for (int x = 0, steps = band; x < w; ++x) row[x] = steps = edge[x] ? 0 : std::min(band, steps + 1);
            for (int x = w - 1, steps = band; x >= 0; --x) row[x] = steps = std::min(row[x], std::min(band, steps + 1));
        }
    });
    // Then along the column: the fewest steps over the rows within reach.
    for_each_band(h, [&](int first_row, int end_row) {
        for (int y = first_row; y < end_row; ++y) {
            const int y0 = std::max(0, y - band + 1), y1 = std::min(h - 1, y + band - 1);
            for (int x = 0; x < w; ++x) {
                bool near = false;
                for (int yy = y0; yy <= y1 && !near; ++yy) near = reach[std::size_t(yy) * w + x] + std::abs(yy - y) < band;
                if (near) grid.drop(std::size_t(y) * w + x);
            }
        }
    });
}

PartnerView::PartnerView(const CameraModel& partner, const Eigen::Matrix4d& to_partner)
    : partner_(partner), rotation_(to_partner.topLeftCorner<3, 3>()), shift_(to_partner.topRightCorner<3, 1>()) {}

void PartnerView::see(const PointGrid& grid, std::size_t first, std::size_t end, double* out) const {
    // In runs of points taken apart by coordinate, so that the projection runs as vector code. The map
    // is only written: past the cache where its pairs are aligned.
    constexpr std::size_t kRun = 256;
    alignas(64) double x[kRun], y[kRun], z[kRun], u[kRun], v[kRun];
    const bool stream = aligned16(out);
    for (std::size_t start = first; start < end; start += kRun) {
        const int n = int(std::min(kRun, end - start));
        const double* p = grid.points + 3 * start;
        for (int i = 0; i < n; ++i) {
            x[i] = p[3 * i];
            y[i] = p[3 * i + 1];
            z[i] = p[3 * i + 2];
        }
        project_lanes(partner_, rotation_, shift_, x, y, z, n, u, v);
        double* to = out + 2 * start;
        if (stream) {
            for (int i = 0; i < n; ++i) stream_pair(to + 2 * i, u[i], v[i]);
        } else {
            for (int i = 0; i < n; ++i) {
                to[2 * i] = u[i];
                to[2 * i + 1] = v[i];
            }
        }
    }
    if (stream) stream_fence();
}

}  // namespace zemb
