// Where the measured surface lies at a sub-pixel image position.
#pragma once

#include <Eigen/Core>

#include "point_maps/point_map_data.h"
#include "tools/pinhole.h"

namespace zemb {

// The point of the measured surface seen at `pixel`: the plane fitted to the valid points within `radius`
// pixels of it (points off the plane by far more than the others are left out), intersected with the
// ray through the position. The ray comes from `camera` when given; otherwise from the point map itself,
// whose points lie on their pixels' rays: their directions are fitted as a smooth function of the pixel
// position around `pixel`. Holes in the measurement (dark print that gave no signal) do not matter as
// long as enough of the surroundings was measured. False when too little was.
bool surface_point(const PointMapData& map, const Eigen::Vector2d& pixel, double radius, const Pinhole* camera,
                   Eigen::Vector3d& point);

}  // namespace zemb
