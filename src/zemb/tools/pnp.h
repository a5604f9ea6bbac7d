// The pose of a calibrated camera from 3-D points and the pixels where it sees them.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "tools/pinhole.h"

namespace zemb {

struct CameraPose {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // points' frame into the camera's
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();
    double rms_px = 0;  // reprojection error of the pairs kept
    int kept = 0;
};

// Direct linear estimate on the undistorted rays (a homography for points on one plane), then
// Levenberg-Marquardt on the reprojection error through the camera's distortion; pairs whose error is
// far beyond the others' are dropped and the pose refined again. False with fewer than 6 usable pairs
// or no convergence.
bool solve_pnp(const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector2d>& pixels,
               const Pinhole& camera, CameraPose& pose);

}  // namespace zemb
