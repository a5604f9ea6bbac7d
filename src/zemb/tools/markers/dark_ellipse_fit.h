// Dark filled ellipses (marker dots, grid circles) measured from grey levels: the centre and shape of a
// candidate region refined from the moments of its darkness.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "tools/markers/dark_regions.h"
#include "tools/markers/grey_image.h"

namespace zemb {

struct Blob {
    Eigen::Vector2d centre;  // sub-pixel, pixel centres at integer coordinates
    Eigen::Matrix2d shape;   // the ellipse: |shape^-1 (p - centre)| = 1 on its edge
    double dark = 0;         // grey level inside
    double light = 0;        // grey level around

    // The ellipse of a uniformly filled region with the same moments.
    static Blob of(const DarkRegion& region);
};

// Refines `blob` from grey levels. The light level is fitted as a plane to the pixels between
// `light_from` and `light_to` radii of the ellipse, so that uneven lighting does not pull the centre to
// the darker side; the dark level is the mean of the middle. Centre and shape then come from the moments
// of the darkness 1 - grey / light over every pixel within `reach` radii: light pixels weigh nothing on
// average, so the reach cuts no part of the dot off and needs no precision. Repeated until the centre
// settles. False when the blob has no contrast or comes too near the image's edge.
bool fit_dark_ellipse(const GreyImage& image, Blob& blob, double light_from, double light_to, double reach);

// Dark blobs shaped like filled ellipses of at least `min_area` pixels, refined to sub-pixel centres.
std::vector<Blob> find_dark_ellipses(const GreyImage& image, int min_area);

}  // namespace zemb
