// Where the printed circles' centre projects, from a marker's dot and ring. Perspective moves an
// ellipse's centre away from the projection of its circle's centre by about the square of the circle's
// radius; the dot (radius 1) and the ring's edges (radii r1 and r2) give centres c(r) = c + k r^2, from
// which c follows.
#pragma once

#include <Eigen/Core>

#include "markers/marker_family.h"
#include "tools/markers/dark_ellipse_fit.h"
#include "tools/markers/grey_image.h"
#include "tools/markers/ring_code.h"

namespace zemb {

// The shift of the dot's ellipse centre from the projected centre of the printed circles; zero when the
// dark sectors do not surround the centre well enough to place the ring's edges.
Eigen::Vector2d perspective_shift(const GreyImage& image, const Blob& dot, const MarkerFamily& family,
                                  const RingDirections& directions, const Ring& ring);

}  // namespace zemb
