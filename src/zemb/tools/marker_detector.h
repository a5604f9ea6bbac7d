// Finding coded circle markers in a grey image.
//
// Dark blobs shaped like filled ellipses are the candidate dots. Each one's centre and shape are refined
// from grey-level moments over the dot and the light gap around it; the code ring is read along the
// ellipse at the ring's middle radius, counter-clockwise as seen on the image, in any rotation; only a
// ring that reads as a valid code of the family, with a light gap inside it and light board outside it,
// makes a marker. The centre reported is the projection of the printed circle's centre: the centres of
// the dot's ellipse and of the ring's outer edge, whose perspective shifts grow with the square of the
// radius, are extrapolated to radius zero.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "markers/marker_family.h"
#include "tools/grey_image.h"

namespace zemb {

struct FoundMarker {
    Eigen::Vector2d centre;  // sub-pixel, pixel centres at integer coordinates
    int code = 0;
    Eigen::Matrix2d shape;   // the dot's ellipse: |A^-1 (p - centre)| = 1 on its edge
};

// Dark filled ellipses: centre and shape of the dot, from grey-level moments.
struct Blob {
    Eigen::Vector2d centre;
    Eigen::Matrix2d shape;  // as FoundMarker::shape
    double dark = 0;        // grey level inside
    double light = 0;       // grey level around
};

// Dark blobs shaped like filled ellipses of at least `min_area` pixels, refined to sub-pixel centres.
std::vector<Blob> find_dark_ellipses(const GreyImage& image, int min_area);

std::vector<FoundMarker> detect_markers(const GreyImage& image, const MarkerFamily& family);

}  // namespace zemb
