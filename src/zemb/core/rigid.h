// Whether a 4 x 4 matrix is a rigid transform: last row 0 0 0 1 and an orthonormal rotation of
// determinant +1, within a tolerance that values written out in JSON or passed as doubles keep.
#pragma once

#include <cmath>

#include <Eigen/Core>
#include <Eigen/LU>

namespace zemb {

inline bool is_rigid(const Eigen::Matrix4d& pose, double tolerance = 1e-6) {
    const Eigen::Matrix3d rotation = pose.topLeftCorner<3, 3>();
    return pose.allFinite() && pose.row(3) == Eigen::RowVector4d(0, 0, 0, 1) &&
           (rotation * rotation.transpose()).isIdentity(tolerance) && std::abs(rotation.determinant() - 1) <= tolerance;
}

}  // namespace zemb
