// The candidate search of the marker and circle-grid detectors: connected regions of pixels darker than
// their surroundings, each kept only as the moments of its area.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "tools/markers/grey_image.h"

namespace zemb {

// Dark: below this fraction of the local mean brightness, and below it by at least kDarkMargin grey
// levels, so that noise in dark shadows finds nothing.
constexpr int kDarkPercent = 70;
constexpr int kDarkMargin = 12;

// Sums over the pixels of one region (pixel centres at integer coordinates).
struct DarkRegion {
    double area = 0, x = 0, y = 0, xx = 0, xy = 0, yy = 0;
    bool touches_border = false;

    Eigen::Vector2d centroid() const { return {x / area, y / area}; }
    // The second central moments of the area; each pixel is a square that adds 1/12 along each axis.
    Eigen::Matrix2d covariance() const;
    // Filled like an ellipse of its moments, not too thin, at least `min_area` pixels, and wholly inside
    // the image.
    bool looks_like_ellipse(int min_area) const;
};

// The 8-connected regions of dark pixels.
std::vector<DarkRegion> dark_regions(const GreyImage& image);

}  // namespace zemb
