/*
 * Inverts the camera's pose once to get the projector's centre and axes in the camera's frame, so
 * that each ray then costs two dot products and one division.
 */
#include "world/decoding/column_planes.h"

#include <Eigen/LU>

#include "world/render/lane_code.h"

namespace zemb {

ColumnPlanes::ColumnPlanes(const ProjectorModel& projector, const Eigen::Matrix4d& camera_in_projector)
    : fx_(projector.fx), cx_(projector.cx) {
    const Eigen::Matrix4d projector_in_camera = camera_in_projector.inverse();
    const Eigen::Vector3d centre = projector_in_camera.topRightCorner<3, 1>();
    const Eigen::Matrix3d axes = projector_in_camera.topLeftCorner<3, 3>();
    for (int r = 0; r < 3; ++r) {
        axis_x_[r] = axes(r, 0);
        axis_z_[r] = axes(r, 2);
    }
    centre_x_ = centre.dot(axes.col(0));
    centre_z_ = centre.dot(axes.col(2));
}

ZEMB_LANE_LOOPS void ColumnPlanes::depths(const double* x, const double* y, const double* column, int count,
                                          double* t) const {
    // The plane of column c: points p with (p - centre) . (x axis - a z axis) = 0, a = (c - cx) / fx.
    for (int i = 0; i < count; ++i) {
        const double a = (column[i] - cx_) / fx_;
        const double along_x = axis_x_[0] * x[i] + axis_x_[1] * y[i] + axis_x_[2];
        const double along_z = axis_z_[0] * x[i] + axis_z_[1] * y[i] + axis_z_[2];
        // Putting p = t * ray into the plane's equation and solving for t. With parallel axes, the
        // projector 0.1 along x and column = cx, a is 0, and the ray x = 0.05 gives 0.1 / 0.05 =
        // 2. A NaN column gives a NaN depth.
        t[i] = (centre_x_ - a * centre_z_) / (along_x - a * along_z);
    }
}

}  // namespace zemb
