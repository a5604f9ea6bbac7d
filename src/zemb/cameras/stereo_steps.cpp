#include "cameras/stereo_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "world/lens.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEdgeJump = 0.02;  // a depth edge: a neighbour this fraction of the depth away

}  // namespace

void fill_holes(PointGrid grid, double* confidence, const double* points_alone, const double* confidence_alone) {
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (grid.valid(i) || std::isnan(points_alone[3 * i + 2])) continue;
        std::memcpy(grid.points + 3 * i, points_alone + 3 * i, 3 * sizeof(double));
        confidence[i] = confidence_alone[i];
    }
}

void drop_edge_points(PointGrid grid, int band, int* marks) {
    const int w = grid.width, h = grid.height;
    auto z = [&](int x, int y) { return grid.points[(std::size_t(y) * w + x) * 3 + 2]; };
    auto jump = [](double a, double b) { return std::abs(a - b) > kEdgeJump * std::min(a, b); };
    // marks: the pass in which a pixel joined the band (1: beside the edge itself), 0 outside it.
    std::fill_n(marks, grid.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double here = z(x, y);
            if (std::isnan(here)) continue;
            const std::size_t i = std::size_t(y) * w + x;
            if (x + 1 < w && jump(here, z(x + 1, y))) marks[i] = marks[i + 1] = 1;
            if (y + 1 < h && jump(here, z(x, y + 1))) marks[i] = marks[i + w] = 1;
        }
    for (int pass = 2; pass <= band; ++pass)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                if (marks[i] != pass - 1) continue;
                if (x > 0 && !marks[i - 1]) marks[i - 1] = pass;
                if (x + 1 < w && !marks[i + 1]) marks[i + 1] = pass;
                if (y > 0 && !marks[i - w]) marks[i - w] = pass;
                if (y + 1 < h && !marks[i + w]) marks[i + w] = pass;
            }
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (marks[i]) grid.drop(i);
}

void correspond(PointGrid grid, const CameraModel& partner, const Eigen::Matrix4d& to_partner, double* out) {
    const Eigen::Matrix3d rotation = to_partner.topLeftCorner<3, 3>();
    const Eigen::Vector3d shift = to_partner.topRightCorner<3, 1>();
    for (std::size_t i = 0; i < grid.size(); ++i) {
        out[2 * i] = out[2 * i + 1] = kNaN;
        if (!grid.valid(i)) continue;
        const Eigen::Vector3d q = rotation * Eigen::Map<const Eigen::Vector3d>(grid.points + 3 * i) + shift;
        if (!(q.z() > 0)) continue;
        const Eigen::Vector2d pixel = project(partner, q);
        out[2 * i] = pixel.x();
        out[2 * i + 1] = pixel.y();
    }
}

}  // namespace zemb
