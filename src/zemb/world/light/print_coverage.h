// How much of a pixel's footprint on a printed face is dark ink: the exact area of the footprint (a
// quadrilateral in the face's coordinates) that the printed dots, code-ring sectors and circles cover,
// so that a centre measured in the image is true to the print far below a pixel.
#pragma once

#include <array>
#include <vector>

#include <Eigen/Core>

#include "world/scene/scene.h"

namespace zemb {

// The markers and circles of a print that can reach a region of its face: a tile's footprints test only
// these.
struct PrintNear {
    std::vector<int> markers, circles;  // indices into the print's lists
    bool empty() const { return markers.empty() && circles.empty(); }
};

// Fills `near` with what reaches the box (x0, y0)-(x1, y1) of face coordinates (mm).
void print_near(const Print& print, double x0, double y0, double x1, double y1, PrintNear& near);

// `corners`: the footprint's corners in order around it, in the face's x, y (mm), all inside the region
// `near` was made for. Returns 0 (all light) to 1 (all ink).
double ink_coverage(const Print& print, const PrintNear& near, const std::array<Eigen::Vector2d, 4>& corners);

// Whether the point lies on ink (for a footprint too small to matter).
bool on_ink(const Print& print, const Eigen::Vector2d& point);

}  // namespace zemb
