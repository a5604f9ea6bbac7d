#include "cameras/stereo_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cameras/row_bands.h"
#include "world/lens.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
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

void drop_edge_points(PointGrid grid, int band, int* edges, int* reach) {
    const int w = grid.width, h = grid.height;
    auto z = [&](int x, int y) { return grid.points[(std::size_t(y) * w + x) * 3 + 2]; };
    // A jump needs two measured depths: a comparison with NaN is false.
    auto jump = [](double a, double b) { return std::abs(a - b) > kEdgeJump * std::min(a, b); };
    // The points beside an edge: a measured neighbour along a row or column jumps away.
    for_each_band(h, [&](int first_row, int end_row) {
        for (int y = first_row; y < end_row; ++y)
            for (int x = 0; x < w; ++x) {
                const double here = z(x, y);
                edges[std::size_t(y) * w + x] = (x > 0 && jump(here, z(x - 1, y))) || (x + 1 < w && jump(here, z(x + 1, y))) ||
                                                (y > 0 && jump(here, z(x, y - 1))) || (y + 1 < h && jump(here, z(x, y + 1)));
            }
    });
    // Steps along its row from each pixel to the nearest of them, up to `band` (none nearer).
    for_each_band(h, [&](int first_row, int end_row) {
        for (int y = first_row; y < end_row; ++y) {
            int* row = reach + std::size_t(y) * w;
            const int* edge = edges + std::size_t(y) * w;
            for (int x = 0, steps = band; x < w; ++x) row[x] = steps = edge[x] ? 0 : std::min(band, steps + 1);
            for (int x = w - 1, steps = band; x >= 0; --x) row[x] = steps = std::min(row[x], edge[x] ? 0 : std::min(band, steps + 1));
        }
    });
    // Then along the column: the fewest steps over the rows within reach.
    for_each_band(h, [&](int first_row, int end_row) {
        for (int y = first_row; y < end_row; ++y)
            for (int x = 0; x < w; ++x) {
                bool near = false;
                for (int dy = -(band - 1); dy < band && !near; ++dy) {
                    const int yy = y + dy;
                    near = yy >= 0 && yy < h && reach[std::size_t(yy) * w + x] + std::abs(dy) < band;
                }
                if (near) grid.drop(std::size_t(y) * w + x);
            }
    });
}

void correspond(PointGrid grid, const CameraModel& partner, const Eigen::Matrix4d& to_partner, double* out) {
    const Eigen::Matrix3d rotation = to_partner.topLeftCorner<3, 3>();
    const Eigen::Vector3d shift = to_partner.topRightCorner<3, 1>();
    for_each_pixel_band(grid.width, grid.height, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            out[2 * i] = out[2 * i + 1] = kNaN;
            if (!grid.valid(i)) continue;
            const Eigen::Vector3d q = rotation * Eigen::Map<const Eigen::Vector3d>(grid.points + 3 * i) + shift;
            if (!(q.z() > 0)) continue;
            const Eigen::Vector2d pixel = project(partner, q);
            out[2 * i] = pixel.x();
            out[2 * i + 1] = pixel.y();
        }
    });
}

}  // namespace zemb
