/*
 * Filters an organised point map in place, taking a pixel as measured when its z is not NaN.
 * Outlier removal and bilateral smoothing run in two banded passes: the first only reads points
 * and fills a per-pixel scratch array, the second changes the points. for_each_band returns when
 * its bands are done, so no band sees a neighbour that is already altered. Normals go to an array
 * of their own and need one pass. Downsampling runs in plain pixel order on the calling thread,
 * since that order decides which pixel keeps a cube's point.
 */
#include "cameras/capture/point_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "cameras/capture/row_bands.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A writable view of the pixel's three doubles, so assigning to it changes the grid itself.
Eigen::Map<Eigen::Vector3d> point(const PointGrid& g, std::size_t i) { return Eigen::Map<Eigen::Vector3d>(g.points + 3 * i); }

void pixel_bands(const PointGrid& g, const BandWork& work) {
    for_each_pixel_band(g.width, g.height, work);
}

}  // namespace

void PointGrid::drop(std::size_t i) { points[3 * i] = points[3 * i + 1] = points[3 * i + 2] = kNaN; }

// Each pixel is judged on its own values, so one pass is enough. mark_row is not called here: the
// marks in `refused` must be complete beforehand.
void drop_weak_points(PointGrid g, const PointLimits& limits) {
    pixel_bands(g, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (g.valid(i) && !limits.admit(i, g.points[3 * i + 2])) g.drop(i);
    });
}

void drop_depth_outliers(PointGrid g, int radius, double max_deviation, int* outlier) {
    for_each_band(g.height, [&](int first_row, int end_row) {
        std::vector<double> window;
        window.reserve(std::size_t(2 * radius + 1) * (2 * radius + 1));
        for (int v = first_row; v < end_row; ++v)
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                // Cleared for unmeasured pixels too, because the second pass reads every entry and
                // the scratch may hold old values.
                outlier[i] = 0;
                if (!g.valid(i)) continue;
                window.clear();
                for (int dv = -radius; dv <= radius; ++dv)
                    for (int du = -radius; du <= radius; ++du) {
                        const int x = u + du, y = v + dv;
                        if (x < 0 || y < 0 || x >= g.width || y >= g.height) continue;
                        const std::size_t j = std::size_t(y) * g.width + x;
                        if (g.valid(j)) window.push_back(g.points[3 * j + 2]);
                    }
                // The window holds at least the point itself, so it is never empty. An even count
                // takes the upper middle: depths 500, 501, 503, 530 give index 2, so 503; with a
                // limit of 10 the point at 530 is 27 off and gets marked.
                std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
                outlier[i] = std::fabs(g.points[3 * i + 2] - window[window.size() / 2]) > max_deviation;
            }
    });
    pixel_bands(g, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (outlier[i]) g.drop(i);
    });
}

void bilateral_depth(PointGrid g, int radius, double space_sigma, double depth_sigma, double* z_out) {
    const double space = -0.5 / (space_sigma * space_sigma);
    for_each_band(g.height, [&](int first_row, int end_row) {
        for (int v = first_row; v < end_row; ++v)
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                if (!g.valid(i)) continue;
                const double z = g.points[3 * i + 2];
                // The centre's depth sets sigma for its whole window: 0.2 mm at z = 500, 0.8 mm at
                // z = 1000.
                const double sigma = depth_sigma > 0 ? depth_sigma : 0.2 * (z / 500) * (z / 500);
                const double depth = -0.5 / (sigma * sigma);
                double sum = 0, weights = 0;
                for (int dv = -radius; dv <= radius; ++dv)
                    for (int du = -radius; du <= radius; ++du) {
                        const int x = u + du, y = v + dv;
                        if (x < 0 || y < 0 || x >= g.width || y >= g.height) continue;
                        const std::size_t j = std::size_t(y) * g.width + x;
                        if (!g.valid(j)) continue;
                        const double dz = g.points[3 * j + 2] - z;
                        const double w = std::exp(space * (du * du + dv * dv) + depth * dz * dz);
                        sum += w * g.points[3 * j + 2];
                        weights += w;
                    }
                // The centre itself weighs exp(0) = 1, so the divisor is at least 1 even when no
                // neighbour was measured.
                z_out[i] = sum / weights;
            }
    });
    pixel_bands(g, [&](std::size_t first, std::size_t end) {
        // Scaling all three coordinates keeps the point on its ray: (100, 50, 500) smoothed to z =
        // 501 is multiplied by 1.002 and becomes (100.2, 50.1, 501).
        for (std::size_t i = first; i < end; ++i)
            if (g.valid(i)) point(g, i) *= z_out[i] / g.points[3 * i + 2];
    });
}

void downsample(PointGrid g, double cell) {
    struct Cube {
        std::size_t first;
        Eigen::Vector3d sum;
        int count;
    };
    std::unordered_map<std::uint64_t, Cube> cubes;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (!g.valid(i)) continue;
        const Eigen::Vector3d p = point(g, i);
        // 21 bits per axis: cubes of a millimetre reach a kilometre each way.
        std::uint64_t key = 0;
        // Floor keeps the cubes on either side of zero apart, and the offset of 2^20 makes their
        // indices non-negative: with a cell of 1, -0.5 gives 1048575 and 0.5 gives 1048576.
        for (int a = 0; a < 3; ++a)
            key = (key << 21) | (std::uint64_t(std::int64_t(std::floor(p[a] / cell)) + (1 << 20)) & 0x1FFFFF);
        auto [it, added] = cubes.try_emplace(key, Cube{i, Eigen::Vector3d::Zero(), 0});
        it->second.sum += p;
        ++it->second.count;
        // The point is already in the sum, so dropping it loses nothing. The cube's first pixel
        // stays valid to receive the mean, written once all sums are complete.
        if (!added) g.drop(i);
    }
    for (const auto& entry : cubes) point(g, entry.second.first) = entry.second.sum / entry.second.count;
}

void estimate_normals(PointGrid g, int radius, double* normals) {
    auto at = [&](int u, int v, Eigen::Vector3d& out) {
        if (u < 0 || v < 0 || u >= g.width || v >= g.height) return false;
        const std::size_t j = std::size_t(v) * g.width + u;
        if (!g.valid(j)) return false;
        out = point(g, j);
        return true;
    };
    for_each_band(g.height, [&](int first_row, int end_row) {
        for (int v = first_row; v < end_row; ++v)
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                Eigen::Map<Eigen::Vector3d> n(normals + 3 * i);
                n.setConstant(kNaN);
                if (!g.valid(i)) continue;
                const Eigen::Vector3d p = point(g, i);
                // Tangents from the farthest measured neighbours within the radius on each axis.
                Eigen::Vector3d a, b, tangent[2];
                bool found[2] = {false, false};
                // Goes from the largest step inwards and stops at the first with a measured
                // neighbour. With one side missing the point itself is the other end, so a tangent
                // still runs towards growing u or v.
                for (int axis = 0; axis < 2; ++axis)
                    for (int r = radius; r >= 1 && !found[axis]; --r) {
                        const int du = axis == 0 ? r : 0, dv = axis == 1 ? r : 0;
                        const bool ahead = at(u + du, v + dv, a), behind = at(u - du, v - dv, b);
                        if (ahead && behind) tangent[axis] = a - b;
                        else if (ahead) tangent[axis] = a - p;
                        else if (behind) tangent[axis] = p - b;
                        else continue;
                        found[axis] = true;
                    }
                if (!found[0] || !found[1]) continue;
                Eigen::Vector3d normal = tangent[0].cross(tangent[1]);
                // Parallel tangents span no plane; the normal stays NaN instead of being divided
                // by zero.
                if (normal.norm() == 0) continue;
                normal.normalize();
                if (normal.dot(p) > 0) normal = -normal;  // facing the camera at the origin
                n = normal;
            }
    });
}

}  // namespace zemb
