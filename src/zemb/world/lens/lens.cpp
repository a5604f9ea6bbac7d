#include "world/lens/lens.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>


#include "world/render/lane_code.h"
#include "world/render/render_pool.h"

namespace zemb {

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
        u[i] = qz > 0 ? pu : nan;
        v[i] = qz > 0 ? pv : nan;
    }
}

ZEMB_LANE_LOOPS void project_ray_lanes(const Lens& lens, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& shift,
                                       const double* x, const double* y, const double* t, int n, double* __restrict u,
                                       double* __restrict v, double* __restrict du, double* __restrict dv) {
    const Lens camera = lens;  // copies the outputs cannot alias, as above
    const Eigen::Matrix3d r = rotation;
    const Eigen::Vector3d s = shift;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i) {
        // The ray's direction in the camera's frame, and the point at depth t along it.
        const double dx = r(0, 0) * x[i] + r(0, 1) * y[i] + r(0, 2);
        const double dy = r(1, 0) * x[i] + r(1, 1) * y[i] + r(1, 2);
        const double dz = r(2, 0) * x[i] + r(2, 1) * y[i] + r(2, 2);
        const double qx = t[i] * dx + s.x(), qy = t[i] * dy + s.y(), qz = t[i] * dz + s.z();
        const double inverse_z = 1.0 / qz;
        const double a = qx * inverse_z, b = qy * inverse_z;
        const double da = (dx - a * dz) * inverse_z, db = (dy - b * dz) * inverse_z;  // d(a, b)/dt
        double ex, ey, j00, j01, j11;
        distort(camera.k, a, b, ex, ey);
        distortion_jacobian(camera.k, a, b, j00, j01, j11);
        const bool ahead = qz > 0;
        u[i] = ahead ? camera.fx * ex + camera.cx : nan;
        v[i] = ahead ? camera.fy * ey + camera.cy : nan;
        du[i] = camera.fx * (j00 * da + j01 * db);
        dv[i] = camera.fy * (j01 * da + j11 * db);
    }
}

namespace {

// One Newton step towards the undistorted (x, y) whose distortion is (tx, ty), from (x, y).
inline void newton_step(const std::array<double, 5>& k, double tx, double ty, double& x, double& y) {
    double dx, dy, j00, j01, j11;
    distort(k, x, y, dx, dy);
    distortion_jacobian(k, x, y, j00, j01, j11);
    const double ex = dx - tx, ey = dy - ty;
    const double det = j00 * j11 - j01 * j01;
    const double sx = (j11 * ex - j01 * ey) / det, sy = (j00 * ey - j01 * ex) / det;
    x -= sx;
    y -= sy;
}

ZEMB_LANE_LOOPS void refine_rays(const Lens& lens, const float* xy, int u0, int v, int count, double* __restrict x,
                                 double* __restrict y) {
    const Lens l = lens;  // a copy the outputs cannot alias keeps the loop in vector code
    const double ty = (v - l.cy) / l.fy;
    for (int i = 0; i < count; ++i) {
        double px = xy[2 * i], py = xy[2 * i + 1];
        newton_step(l.k, (u0 + i - l.cx) / l.fx, ty, px, py);
        x[i] = px;
        y[i] = py;
    }
}

}  // namespace

namespace {

// Newton's method from `start` to the undistorted coordinates whose distortion is `target`, to full
// double precision: it stops after a step within a few units in the last place of the coordinates, since
// the step after it, quadratically smaller, would change nothing.
Eigen::Vector2d undistort_from(const std::array<double, 5>& k, const Eigen::Vector2d& target, Eigen::Vector2d p) {
    for (int i = 0; i < 20; ++i) {
        const Eigen::Vector2d before = p;
        newton_step(k, target.x(), target.y(), p.x(), p.y());
        if ((p - before).cwiseAbs().maxCoeff() <= 1e-15 * (1.0 + p.cwiseAbs().maxCoeff())) break;
    }
    return p;
}

Eigen::Vector2d normalised(const CameraModel& camera, double u, double v) {
    return Eigen::Vector2d((u - camera.cx) / camera.fx, (v - camera.cy) / camera.fy);
}

}  // namespace

Eigen::Vector2d undistort_pixel(const CameraModel& camera, double u, double v) {
    const Eigen::Vector2d target = normalised(camera, u, v);
    return undistort_from(camera.distortion, target, target);
}

namespace {

using Key = std::tuple<int, int, double, double, double, double, std::array<double, 5>>;

std::shared_ptr<const RayTable> build(const CameraModel& camera) {
    auto table = std::make_shared<RayTable>(camera);
    table->width = camera.width;
    table->height = camera.height;
    table->tiles_x = (camera.width + kTileColumns - 1) / kTileColumns;
    table->tiles_y = (camera.height + kTileRows - 1) / kTileRows;
    table->xy.reset(new float[std::size_t(camera.width) * camera.height * 2]);
    const std::size_t tiles = std::size_t(table->tiles_x) * table->tiles_y;
    table->tile_bounds.reset(new double[tiles * 4]);
    for (std::size_t t = 0; t < tiles; ++t) {
        double* b = &table->tile_bounds[t * 4];
        b[0] = b[1] = INFINITY;
        b[2] = b[3] = -INFINITY;
    }
    // A row of tiles at a time, on the renderer's threads: each writes only its own tiles' bounds. Each
    // pixel's search starts from its left neighbour's ray moved by the step between their targets, a few
    // Newton steps from its own, rather than from its distorted coordinates.
    run_tiles(table->tiles_y, [&](int tile_row) {
        const int v_end = std::min(camera.height, (tile_row + 1) * kTileRows);
        for (int v = tile_row * kTileRows; v < v_end; ++v) {
            Eigen::Vector2d previous_target, previous;
            for (int u = 0; u < camera.width; ++u) {
                const Eigen::Vector2d target = normalised(camera, u, v);
                const Eigen::Vector2d start = u > 0 ? Eigen::Vector2d(previous + (target - previous_target)) : target;
                const Eigen::Vector2d p = undistort_from(camera.distortion, target, start);
                previous_target = target, previous = p;
                float* out = &table->xy[(std::size_t(v) * camera.width + u) * 2];
                out[0] = float(p.x());
                out[1] = float(p.y());
                double* b = &table->tile_bounds[(std::size_t(v / kTileRows) * table->tiles_x + u / kTileColumns) * 4];
                b[0] = std::min(b[0], p.x());
                b[1] = std::min(b[1], p.y());
                b[2] = std::max(b[2], p.x());
                b[3] = std::max(b[3], p.y());
            }
        }
    });
    return table;
}

}  // namespace

void RayTable::rays(int u0, int v, int count, double* __restrict x, double* __restrict y) const {
    refine_rays(lens, &xy[(std::size_t(v) * width + u0) * 2], u0, v, count, x, y);
}

void RayTable::rough_rays(int u0, int v, int count, double* __restrict x, double* __restrict y) const {
    const float* stored = &xy[(std::size_t(v) * width + u0) * 2];
    for (int i = 0; i < count; ++i) {
        x[i] = stored[2 * i];
        y[i] = stored[2 * i + 1];
    }
}

std::shared_ptr<const RayTable> ray_table(const CameraModel& camera) {
    // A handful of camera models exist in a process (a catalogue's cameras); each table is kept for it.
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const RayTable>> tables;
    const Key key{camera.width, camera.height, camera.fx, camera.fy, camera.cx, camera.cy, camera.distortion};
    std::lock_guard<std::mutex> lock(mutex);
    if (tables.size() >= 8 && !tables.count(key)) tables.clear();  // renders in flight keep theirs alive
    auto& table = tables[key];
    if (!table) table = build(camera);
    return table;
}

}  // namespace zemb
