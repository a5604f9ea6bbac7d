// How a set of points spreads in space.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace zemb {

// The eigenvalues, ascending, of the scatter matrix of `points` about their mean: the sums of squared
// distances from the mean along its principal axes (the first is across their best plane).
Eigen::Vector3d scatter_eigenvalues(const std::vector<Eigen::Vector3d>& points);

}  // namespace zemb
