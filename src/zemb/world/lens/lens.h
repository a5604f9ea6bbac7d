// The pinhole-and-distortion model of a camera: the same intrinsics and Brown-Conrady coefficients that
// the camera reports, so that a point the renderer measures projects back to its pixel through them.
//
// Pixel coordinates: the centre of pixel (column i, row j) is (i, j), as in OpenCV.
#pragma once

#include <array>
#include <memory>

#include <Eigen/Core>

#include "system/device_model.h"

namespace zemb {

// Distorted normalised coordinates (dx, dy) of undistorted ones (x = X/Z, y = Y/Z). Inline, so that the
// loops over a tile's lanes or a map's pixels that project many points keep it in their vector code.
inline void distort(const std::array<double, 5>& k, double x, double y, double& dx, double& dy) {
    const double r2 = x * x + y * y;
    const double radial = 1 + r2 * (k[0] + r2 * (k[1] + r2 * k[4]));
    dx = x * radial + 2 * k[2] * x * y + k[3] * (r2 + 2 * x * x);
    dy = y * radial + k[2] * (r2 + 2 * y * y) + 2 * k[3] * x * y;
}

inline Eigen::Vector2d distort(const std::array<double, 5>& k, const Eigen::Vector2d& undistorted) {
    Eigen::Vector2d d;
    distort(k, undistorted.x(), undistorted.y(), d.x(), d.y());
    return d;
}

// d(distort)/d(x, y) at (x, y): a symmetric matrix, j01 = j10.
inline void distortion_jacobian(const std::array<double, 5>& k, double x, double y, double& j00, double& j01,
                                double& j11) {
    const double r2 = x * x + y * y;
    const double radial = 1 + r2 * (k[0] + r2 * (k[1] + r2 * k[4]));
    const double dradial = k[0] + r2 * (2 * k[1] + 3 * r2 * k[4]);  // d radial / d r2
    j00 = radial + x * dradial * 2 * x + 2 * k[2] * y + k[3] * 6 * x;
    j01 = x * dradial * 2 * y + 2 * k[2] * x + k[3] * 2 * y;
    j11 = radial + y * dradial * 2 * y + k[2] * 6 * y + 2 * k[3] * x;
}

// A camera's intrinsics and distortion alone, for loops that project many points: a copy of its own
// lets such a loop keep them in registers, since nothing it stores can alias them.
struct Lens {
    double fx, fy, cx, cy;
    std::array<double, 5> k;

    explicit Lens(const CameraModel& camera)
        : fx(camera.fx), fy(camera.fy), cx(camera.cx), cy(camera.cy), k(camera.distortion) {}

    // The pixel (u, v) a point (x, y, z) of the camera frame (z > 0) is seen at.
    void project(double x, double y, double z, double& u, double& v) const {
        double dx, dy;
        distort(k, x / z, y / z, dx, dy);
        u = fx * dx + cx;
        v = fy * dy + cy;
    }
};

// The pixel a point of the camera frame (z > 0) is seen at.
inline Eigen::Vector2d project(const CameraModel& camera, const Eigen::Vector3d& point) {
    Eigen::Vector2d pixel;
    Lens(camera).project(point.x(), point.y(), point.z(), pixel.x(), pixel.y());
    return pixel;
}

// The pixels (u, v) at which `lens` sees n points (x, y, z) of another frame, which `rotation` and
// `shift` take into the camera's; NaN for a point that is NaN or not in front of the camera.
void project_lanes(const Lens& lens, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& shift, const double* x,
                   const double* y, const double* z, int n, double* u, double* v);

// The pixels (u, v) at which `lens` sees the points at depths t[i] along n rays (x[i], y[i], 1) of another
// frame, which `rotation` and `shift` take into the camera's, and how fast they move with the depth
// (du, dv per mm); NaN for a point not in front of the camera.
void project_ray_lanes(const Lens& lens, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& shift, const double* x,
                       const double* y, const double* t, int n, double* u, double* v, double* du, double* dv);

// The undistorted normalised coordinates of a pixel position: the inverse of distortion, by Newton's
// method to full double precision.
Eigen::Vector2d undistort_pixel(const CameraModel& camera, double u, double v);

// Every pixel's undistorted normalised ray (x, y; z = 1), row by row, and for each tile of the renderer
// the bounds of its rays, computed once per camera model and shared by every render of that camera.
struct RayTable {
    int width = 0, height = 0;
    int tiles_x = 0, tiles_y = 0;
    Lens lens;
    // The rays rounded to floats, 2 per pixel: half the memory of doubles. Reading refines them by one
    // Newton step of the distortion's inverse, which takes a float's error (about 1e-8) to the double's.
    std::unique_ptr<float[]> xy;
    std::unique_ptr<double[]> tile_bounds;  // min x, min y, max x, max y per tile

    explicit RayTable(const CameraModel& camera) : lens(camera) {}

    // The rays x, y of pixels u0 .. u0 + count - 1 of row v.
    void rays(int u0, int v, int count, double* __restrict x, double* __restrict y) const;
    // The same rays as stored, to about 1e-8: enough to tell which surface a pixel sees, and how far.
    void rough_rays(int u0, int v, int count, double* __restrict x, double* __restrict y) const;
    // The ray of pixel (u, v) as stored, to about 1e-8: enough for a footprint or the spacing of rays.
    Eigen::Vector2d rough_ray(int u, int v) const {
        const float* p = &xy[(std::size_t(v) * width + u) * 2];
        return Eigen::Vector2d(p[0], p[1]);
    }
};

constexpr int kTileRows = 4;
constexpr int kTileColumns = 64;

std::shared_ptr<const RayTable> ray_table(const CameraModel& camera);

}  // namespace zemb
