// The ground truth of what a scene prints, in world coordinates: shared by the virtual interface and
// anything that checks a render against the scene.
#pragma once

#include <Eigen/Core>

#include "world/scene/scene.h"
#include "zemb/virtual/world.h"

namespace zemb {

// The world point at face coordinates (x, y) of the shape's printed face.
Eigen::Vector3d on_printed_face(const Shape& shape, const Eigen::Vector2d& at);

ZembVirtualMarker marker_truth(const Shape& shape, const PrintedMarker& marker);
ZembVirtualCircleGrid circle_grid_truth(const Shape& shape);

}  // namespace zemb
