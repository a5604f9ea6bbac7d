/*
 * Sums the outer products of the points' offsets from their mean and solves for the eigenvalues.
 * The sums are not divided by the count, so callers do that.
 */
#include "tools/point_clouds/point_spread.h"

#include <Eigen/Eigenvalues>

namespace zemb {

Eigen::Vector3d scatter_eigenvalues(const std::vector<Eigen::Vector3d>& points) {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& p : points) mean += p;
    // Needs at least one point.
    mean /= double(points.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const auto& p : points) scatter += (p - mean) * (p - mean).transpose();
    return Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(scatter).eigenvalues();
}

}  // namespace zemb
