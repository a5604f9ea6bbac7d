// Finding coded circle markers in a grey image.
//
// Dark regions shaped like filled ellipses are the candidate dots (dark_regions.h). Each one's centre and
// shape are refined from grey-level moments over the dot and the light gap around it
// (dark_ellipse_fit.h); the code ring is read along the ellipse (ring_code.h); only a ring that reads as
// a valid code of the family makes a marker. The centre reported is the projection of the printed
// circles' centre (perspective_centre.h).
#pragma once

#include <vector>

#include <Eigen/Core>

#include "markers/marker_family.h"
#include "tools/markers/grey_image.h"

namespace zemb {

struct FoundMarker {
    Eigen::Vector2d centre;      // the printed centre's image, sub-pixel, pixel centres at integer coordinates
    int code = 0;
    Eigen::Vector2d dot_centre;  // the dot's ellipse: its centre (the area centroid of the dot's image)
    Eigen::Matrix2d shape;       // and shape, |shape^-1 (p - dot_centre)| = 1 on its edge
};

std::vector<FoundMarker> detect_markers(const GreyImage& image, const MarkerFamily& family);

}  // namespace zemb
