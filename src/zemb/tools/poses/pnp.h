// The pose of a calibrated camera from 3-D points and the pixels where it sees them.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "tools/poses/pinhole.h"
#include "tools/poses/surface_point.h"

namespace zemb {

struct CameraPose {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // points' frame into the camera's
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();
    double rms_px = 0;  // reprojection error of the pairs kept
    int kept = 0;
};

// The pose from circles whose images' area centroids were measured at `pixels` (a circle of radius 0 is a
// point and its projection). Perspective moves the centroid of an ellipse off the image of its circle's
// centre (by a tenth of a pixel for a dot of 12 pixels seen at 45 degrees), so the error is taken
// against the centroid of each circle's image.
// Direct linear estimate from the centres on the undistorted rays (a homography for centres on one
// plane), then Levenberg-Marquardt on the reprojection error through the camera's distortion; pairs whose
// error is far beyond the others' are dropped and the pose refined again. False with fewer than 6 usable
// pairs or no convergence.
bool solve_pnp(const std::vector<SurfaceCircle>& circles, const std::vector<Eigen::Vector2d>& pixels,
               const Pinhole& camera, CameraPose& pose);

}  // namespace zemb
