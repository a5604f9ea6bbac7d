// The steps of a capture that a second camera makes possible, on an organised point map.
#pragma once

#include <Eigen/Core>

#include "cameras/point_filters.h"
#include "system/device_model.h"

namespace zemb {

// Fills the points `grid` did not measure (and their confidence) with those a render by the reference
// camera and the projector alone measured there.
void fill_holes(PointGrid grid, double* confidence, const double* points_alone, const double* confidence_alone);

// Drops the points within `band` pixels of a depth edge (a measured neighbour more than 2 % nearer or
// farther), where a real sensor mixes foreground and background: those whose steps to the nearest point
// beside an edge, counted along rows and columns, are fewer than `band`. `edges` and `reach` are
// scratch of size() ints each.
void drop_edge_points(PointGrid grid, int band, int* edges, int* reach);

// Where `partner`, at `to_partner` from the measuring camera, sees each point of `grid` in its image:
// x, y per pixel into `out`, NaN where nothing is measured.
void correspond(PointGrid grid, const CameraModel& partner, const Eigen::Matrix4d& to_partner, double* out);

}  // namespace zemb
