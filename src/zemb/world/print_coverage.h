// How much of a pixel's footprint on a printed face is dark ink: the exact area of the footprint (a
// quadrilateral in the face's coordinates) that the printed dots, code-ring sectors and circles cover,
// so that a centre measured in the image is true to the print far below a pixel.
#pragma once

#include <array>

#include <Eigen/Core>

#include "world/scene.h"

namespace zemb {

// `corners`: the footprint's corners in order around it, in the face's x, y (mm). Returns 0 (all light)
// to 1 (all ink).
double ink_coverage(const Print& print, const std::array<Eigen::Vector2d, 4>& corners);

// Whether the point lies on ink (for a footprint too small to matter).
bool on_ink(const Print& print, const Eigen::Vector2d& point);

}  // namespace zemb
