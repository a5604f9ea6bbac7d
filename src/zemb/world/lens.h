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

// Distorted normalised coordinates of undistorted ones (x = X/Z, y = Y/Z).
Eigen::Vector2d distort(const std::array<double, 5>& k, const Eigen::Vector2d& undistorted);

// The pixel a point of the camera frame (z > 0) is seen at.
Eigen::Vector2d project(const CameraModel& camera, const Eigen::Vector3d& point);

// The undistorted normalised coordinates of a pixel position: the inverse of distortion, by Newton's
// method to full double precision.
Eigen::Vector2d undistort_pixel(const CameraModel& camera, double u, double v);

// Every pixel's undistorted normalised ray (x, y; z = 1), row by row, and for each tile of the renderer
// the bounds of its rays, computed once per camera model and shared by every render of that camera.
struct RayTable {
    int width = 0, height = 0;
    int tiles_x = 0, tiles_y = 0;
    std::unique_ptr<double[]> xy;          // 2 per pixel
    std::unique_ptr<double[]> tile_bounds;  // min x, min y, max x, max y per tile
};

constexpr int kTileRows = 4;
constexpr int kTileColumns = 64;

std::shared_ptr<const RayTable> ray_table(const CameraModel& camera);

}  // namespace zemb
