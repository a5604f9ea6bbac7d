// Filters on an organised point map: `width` x `height` points of x, y, z (mm, camera frame), NaN where
// nothing was measured. A dropped point becomes NaN; a smoothed one moves along its camera ray, so it
// stays on its pixel. Every filter but downsample shares its rows out to the renderer's threads
// (cameras/capture/row_bands.h) and gives the same result on any number of them.
#pragma once

#include <cstddef>
#include <functional>

#include "cameras/capture/row_bands.h"

namespace zemb {

struct PointGrid {
    int width, height;
    double* points;  // 3 per pixel
    std::size_t size() const { return std::size_t(width) * std::size_t(height); }
    bool valid(std::size_t i) const { return points[3 * i + 2] == points[3 * i + 2]; }
    void drop(std::size_t i);
};

// The points a capture admits: a confidence of at least `weakest`, a depth within `z_min` .. `z_max`,
// and none that `refused` marks (when given), such as points flying between surfaces. `mark_row`, when
// given, marks the refusals of a row in `refused` from the points around it; a filter that applies the
// limits on its own pass calls it just before it looks at the row, while it only reads the points.
struct PointLimits {
    const double* confidence;  // per pixel
    double weakest, z_min, z_max;
    unsigned char* refused = nullptr;  // per pixel, or null
    std::function<void(int row)> mark_row;
    // Refused as well, per pixel, or null: marks of another filter, whose points go with these.
    const unsigned char* also_refused = nullptr;
    bool admit(std::size_t i, double z) const {
        return !(confidence[i] < weakest || z < z_min || z > z_max || (refused && refused[i]) ||
                 (also_refused && also_refused[i]));
    }
};

// Drops the points `limits` does not admit.
void drop_weak_points(PointGrid grid, const PointLimits& limits);

// Drops points whose depth lies more than `max_deviation` mm from the median depth of their
// (2 * radius + 1)^2 neighbourhood (flying points at edges, reflections standing out of a surface).
// `marks` is scratch of size() entries.
void drop_depth_outliers(PointGrid grid, int radius, double max_deviation, int* marks);

// Edge-keeping smoothing of depth: a bilateral filter over a (2 * radius + 1)^2 window with Gaussian
// weights of `space_sigma` pixels and `depth_sigma` mm, or, with `depth_sigma` 0, of 0.2 mm at 500 mm
// growing with the square of the depth as measurement noise does (steps of a millimetre stay sharp).
// `scratch` holds size() doubles.
void bilateral_depth(PointGrid grid, int radius, double space_sigma, double depth_sigma, double* scratch);

// Keeps one point per cube of side `cell` mm: the mean of the points in it, at the pixel of its first.
void downsample(PointGrid grid, double cell);

// Unit normals from the neighbourhood `radius` pixels around each point, facing the camera; NaN where
// the neighbourhood has too few points.
void estimate_normals(PointGrid grid, int radius, double* normals);

}  // namespace zemb
