// The rigid motion between two sets of matching points, robust to a few bad pairs.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace zemb {

struct RigidMotion {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();
    double rms = 0;   // of the pairs kept, in the points' unit
    int kept = 0;     // pairs the motion was fitted to

    Eigen::Vector3d operator()(const Eigen::Vector3d& p) const { return rotation * p + translation; }
};

// The motion taking `from[i]` onto `to[i]`: Umeyama's least-squares fit without scaling, repeated
// without the pairs whose residual is far beyond the others' (three robust deviations, at least
// `tolerance`) until none is dropped. False with fewer than three pairs left.
bool fit_rigid(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to, double tolerance,
               RigidMotion& motion);

}  // namespace zemb
