// Triangulation of a camera with the projector: the depth at which a pixel's ray meets the light plane
// of the projector column it decoded.
#pragma once

#include <Eigen/Core>

#include "system/device_model.h"

namespace zemb {

// The light planes of the projector's columns seen from a camera: a column's plane holds the projector's
// centre and the column's line on its picture.
class ColumnPlanes {
public:
    // `camera_in_projector`: the camera's frame in the projector's.
    ColumnPlanes(const ProjectorModel& projector, const Eigen::Matrix4d& camera_in_projector);

    // The depth t at which each ray (x, y, 1) of the camera meets the plane of `column`.
    void depths(const double* x, const double* y, const double* column, int count, double* t) const;

private:
    double fx_, cx_;
    double centre_x_, centre_z_;  // the projector's centre along its x and z axes, camera frame
    double axis_x_[3], axis_z_[3];  // the projector's x and z axes in the camera frame
};

}  // namespace zemb
