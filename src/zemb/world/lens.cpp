/*
 * Maps between camera pixels and rays in both directions. Points are moved into the camera frame
 * and projected in lanes, while pixels are turned back into rays by Newton's method on the
 * distortion. That inversion is costly, so it runs once for each pixel of a camera model and the
 * results are kept in a table, together with the bounds of each tile's rays. The tables live in a
 * cache shared by the process and guarded by a mutex; callers hold them through shared pointers to
 * const.
 */
#include "world/lens.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

#include <Eigen/Dense>

#include "world/lane_code.h"

namespace zemb {

// Rotation and shift take the points into the camera's frame, p' = R p + t. The outputs must not
// overlap the inputs or each other, as __restrict promises the compiler.
ZEMB_LANE_LOOPS void project_lanes(const Lens& lens, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& shift,
                                   const double* x, const double* y, const double* z, int n, double* __restrict u,
                                   double* __restrict v) {
    // Copies of its own, which the outputs cannot alias, keep the loop in vector code.
    const Lens camera = lens;
    const Eigen::Matrix3d r = rotation;
    const Eigen::Vector3d t = shift;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i) {
        const double qx = r(0, 0) * x[i] + r(0, 1) * y[i] + r(0, 2) * z[i] + t.x();
        const double qy = r(1, 0) * x[i] + r(1, 1) * y[i] + r(1, 2) * z[i] + t.y();
        const double qz = r(2, 0) * x[i] + r(2, 1) * y[i] + r(2, 2) * z[i] + t.z();
        double pu, pv;
        camera.project(qx, qy, qz, pu, pv);
        // Every lane is projected and the result chosen afterwards, which keeps the loop free of
        // branches; a point at or behind the camera's plane gets NaN in both coordinates.
        u[i] = qz > 0 ? pu : nan;
        v[i] = qz > 0 ? pv : nan;
    }
}

namespace {

// d(distort)/d(x, y).
Eigen::Matrix2d distortion_jacobian(const std::array<double, 5>& k, const Eigen::Vector2d& p) {
    const double x = p.x(), y = p.y();
    const double r2 = x * x + y * y;
    const double radial = 1 + r2 * (k[0] + r2 * (k[1] + r2 * k[4]));
    // The chain rule gives d radial / dx = dradial * 2x. With k[0] = 0.1, the others zero and p =
    // (1, 0), radial is 1.1 and dradial 0.1, so j(0, 0) = 1.1 + 0.2 = 1.3, the slope of x + 0.1
    // x^3 at 1.
    const double dradial = k[0] + r2 * (2 * k[1] + 3 * r2 * k[4]);  // d radial / d r2
    Eigen::Matrix2d j;
    j(0, 0) = radial + x * dradial * 2 * x + 2 * k[2] * y + k[3] * 6 * x;
    j(0, 1) = x * dradial * 2 * y + 2 * k[2] * x + k[3] * 2 * y;
    j(1, 0) = y * dradial * 2 * x + k[2] * 2 * x + 2 * k[3] * y;
    j(1, 1) = radial + y * dradial * 2 * y + k[2] * 6 * y + 2 * k[3] * x;
    return j;
}

}  // namespace

Eigen::Vector2d undistort_pixel(const CameraModel& camera, double u, double v) {
    const Eigen::Vector2d target((u - camera.cx) / camera.fx, (v - camera.cy) / camera.fy);
    // The distorted position is the first guess, and already the answer when all coefficients are
    // zero.
    Eigen::Vector2d p = target;
    for (int i = 0; i < 20; ++i) {
        const Eigen::Vector2d error = distort(camera.distortion, p) - target;
        const Eigen::Vector2d step = distortion_jacobian(camera.distortion, p).partialPivLu().solve(error);
        p -= step;
        // The threshold is below the spacing of doubles near 1, so the loop ends early only when
        // the step has all but vanished; otherwise it stops after 20 steps.
        if (step.cwiseAbs().maxCoeff() < 1e-16) break;
    }
    return p;
}

namespace {

using Key = std::tuple<int, int, double, double, double, double, std::array<double, 5>>;

std::shared_ptr<const RayTable> build(const CameraModel& camera) {
    auto table = std::make_shared<RayTable>();
    table->width = camera.width;
    table->height = camera.height;
    // Rounded up so that a partly filled last tile counts: 1000 columns in tiles of 64 give 1063 /
    // 64 = 16.
    table->tiles_x = (camera.width + kTileColumns - 1) / kTileColumns;
    table->tiles_y = (camera.height + kTileRows - 1) / kTileRows;
    table->xy.reset(new double[std::size_t(camera.width) * camera.height * 2]);
    table->tile_bounds.reset(new double[std::size_t(table->tiles_x) * table->tiles_y * 4]);
    for (int v = 0; v < camera.height; ++v)
        for (int u = 0; u < camera.width; ++u) {
            const Eigen::Vector2d p = undistort_pixel(camera, u, v);
            double* out = &table->xy[(std::size_t(v) * camera.width + u) * 2];
            out[0] = p.x();
            out[1] = p.y();
        }
    for (int ty = 0; ty < table->tiles_y; ++ty)
        for (int tx = 0; tx < table->tiles_x; ++tx) {
            double* b = &table->tile_bounds[(std::size_t(ty) * table->tiles_x + tx) * 4];
            // Inverted infinite bounds, so the tile's first ray sets all four.
            b[0] = b[1] = INFINITY;
            b[2] = b[3] = -INFINITY;
            // The loops stop at the image's edge, since the last row and column of tiles may be
            // only partly covered.
            for (int v = ty * kTileRows; v < std::min(camera.height, (ty + 1) * kTileRows); ++v)
                for (int u = tx * kTileColumns; u < std::min(camera.width, (tx + 1) * kTileColumns); ++u) {
                    const double* p = &table->xy[(std::size_t(v) * camera.width + u) * 2];
                    b[0] = std::min(b[0], p[0]);
                    b[1] = std::min(b[1], p[1]);
                    b[2] = std::max(b[2], p[0]);
                    b[3] = std::max(b[3], p[1]);
                }
        }
    return table;
}

}  // namespace

std::shared_ptr<const RayTable> ray_table(const CameraModel& camera) {
    // A handful of camera models exist in a process (a catalogue's cameras); each table is kept for it.
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const RayTable>> tables;
    // The key holds every camera field that build reads; a field newly used there must be added
    // here, or cameras differing only in it would share a table.
    const Key key{camera.width, camera.height, camera.fx, camera.fy, camera.cx, camera.cy, camera.distortion};
    // Held during the build as well, so two threads asking for the same new camera build its table
    // once, and other callers wait meanwhile.
    std::lock_guard<std::mutex> lock(mutex);
    if (tables.size() >= 8 && !tables.count(key)) tables.clear();  // renders in flight keep theirs alive
    auto& table = tables[key];
    // The entry is new and empty, or was left empty by a build that threw, which is then tried
    // again.
    if (!table) table = build(camera);
    return table;
}

}  // namespace zemb
