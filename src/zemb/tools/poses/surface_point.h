// Where the measured surface lies at a sub-pixel image position, and where a printed circle lies on it.
#pragma once

#include <Eigen/Core>

#include "point_maps/point_map_data.h"
#include "tools/poses/pinhole.h"

namespace zemb {

// Measured points read in place: x, y, z (mm) per pixel, rows without gaps, NaN where none; a point
// map's, or a capture's before they become one.
struct PointsView {
    int width = 0, height = 0;
    const double* points = nullptr;

    PointsView(int w, int h, const double* p) : width(w), height(h), points(p) {}
    PointsView(const PointMapData& map) : width(map.size.width), height(map.size.height), points(map.point_data()) {}
};

// The point of the measured surface seen at `pixel`: the plane fitted to the valid points within `radius`
// pixels of it (points off the plane by far more than the others are left out), intersected with the
// ray through the position. The ray comes from `camera` when given; otherwise from the point map itself,
// whose points lie on their pixels' rays: their directions are fitted as a smooth function of the pixel
// position around `pixel`. Holes in the measurement (dark print that gave no signal) do not matter as
// long as enough of the surroundings was measured. False when too little was.
bool surface_point(const PointsView& map, const Eigen::Vector2d& pixel, double radius, const Pinhole* camera,
                   Eigen::Vector3d& point);

// A circle printed on the measured surface, in the point map's frame.
struct SurfaceCircle {
    Eigen::Vector3d centre;
    Eigen::Vector3d normal;  // unit normal of its plane
    double radius = 0;
};

// The circle whose image is the filled ellipse (`centre`, `shape`: |shape^-1 (p - centre)| = 1 on its
// edge): the ellipse's outline carried along its rays onto the plane fitted around it, as for
// surface_point, and a circle fitted to the points there. Perspective moves an ellipse's centre away from
// the image of its circle's centre; the outline carries no such shift.
bool surface_circle(const PointsView& map, const Eigen::Vector2d& centre, const Eigen::Matrix2d& shape, double radius,
                    const Pinhole* camera, SurfaceCircle& circle);

}  // namespace zemb
