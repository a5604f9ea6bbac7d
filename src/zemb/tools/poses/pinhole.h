// A camera given to the tools as the library reports it: camera matrix (row-major 3 x 3) and distortion
// k1 k2 p1 p2 k3 (Brown-Conrady, OpenCV order). Pixel centres are at integer coordinates.
#pragma once

#include <array>

#include <Eigen/Core>

namespace zemb {

struct Pinhole {
    double fx = 1, fy = 1, cx = 0, cy = 0, skew = 0;
    std::array<double, 5> k{};

    // From the caller's 9 and 5 values; false when the matrix cannot be a camera's (a focal length that
    // is not positive, a value that is not finite).
    static bool from(const float* matrix9, const float* distortion5, Pinhole& out);

    // Distorted normalised coordinates of undistorted ones.
    Eigen::Vector2d distort(const Eigen::Vector2d& xy) const;
    Eigen::Vector2d to_pixel(const Eigen::Vector2d& distorted_xy) const;
    // Whether the radial distortion still maps radius to radius one to one at these undistorted normalised
    // coordinates: beyond the fold of a strongly distorted lens, points far outside the view would land
    // inside it.
    bool within_fold(const Eigen::Vector2d& xy) const;
    // The pixel where a point of the camera frame is seen (z > 0).
    Eigen::Vector2d project(const Eigen::Vector3d& point) const { return to_pixel(distort(point.head<2>() / point.z())); }
    // The undistorted ray (x, y, 1) through a pixel position.
    Eigen::Vector3d ray(const Eigen::Vector2d& pixel) const;
};

}  // namespace zemb
