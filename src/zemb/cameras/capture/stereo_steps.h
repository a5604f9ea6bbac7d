// The steps of a capture that a second camera makes possible, on an organised point map.
#pragma once

#include <Eigen/Core>

#include "cameras/capture/point_filters.h"
#include "system/device_model.h"
#include "world/lens/lens.h"

namespace zemb {

// Fills the points `grid` did not measure (and their confidence) with those a render by the reference
// camera and the projector alone measured there.
void fill_holes(PointGrid grid, double* confidence, const double* points_alone, const double* confidence_alone);

// Marks the blends of pixels straddling a depth edge along rows first_row .. end_row - 1 in `flying` (one
// flag per pixel of those rows): runs of at most `band` points along a row or a column that stand apart
// (more than 0.5 % nearer or farther) from the points on both of their ends. The surfaces on either side
// keep every point. Only marks, reading the rows `band` + 1 around: the points go with the weak ones
// (PointLimits::mark_row), on that pass over the points.
void mark_edge_rows(PointGrid grid, int band, int first_row, int end_row, unsigned char* flying);

// Where the partner camera, at `to_partner` from the measuring camera, sees the points of a grid.
class PartnerView {
public:
    PartnerView(const CameraModel& partner, const Eigen::Matrix4d& to_partner);
    // x, y in the partner's image per pixel `first` .. `end` of `grid` into `out` (2 per pixel of the
    // whole grid), NaN where nothing is measured or the point lies behind the partner.
    void see(const PointGrid& grid, std::size_t first, std::size_t end, double* out) const;

private:
    Lens partner_;
    Eigen::Matrix3d rotation_;
    Eigen::Vector3d shift_;
};

}  // namespace zemb
