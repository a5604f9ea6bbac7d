// The edge filter of both camera kinds: a pixel that straddles a depth edge decodes a blend of the two
// surfaces, which may lie anywhere between them (or a little beyond), and a line of such blends along an
// edge is smooth along the edge. A point on a surface, the last one at a rim included, continues its
// neighbours' surface in at least two directions; a blend continues at most the line of blends it lies on.
#pragma once

#include "cameras/capture/point_filters.h"

namespace zemb {

// Times the depth noise a point may lie off the surface its neighbours continue.
constexpr double kContinuationSigmas = 5.0;
// Mm it may always lie off: a noise-free capture's curved surfaces bend by this much between pixels.
constexpr double kContinuationFloor = 0.1;

// Drops the points that continue their neighbours' surface in fewer than two of the four directions
// (row, column, both diagonals). A point continues in a direction when, on one of its sides, the next two
// points extrapolate its depth within kContinuationSigmas times the depth noise of the nearer one (at
// least kContinuationFloor mm) and within `max_deviation` mm. The depth noise of each point is the
// capture's own, estimated from the points: it grows with the square of the depth and falls with the
// fringe amplitude that `confidence` (amplitude / (amplitude + a constant)) tells. `marks` is scratch of
// size() entries. A point that `refused` marks (when given) counts as none: it is neither tested nor
// continued, and stays for whoever drops the refused points.
void drop_discontinuous_points(PointGrid grid, const double* confidence, double max_deviation, int* marks,
                               const unsigned char* refused = nullptr);

}  // namespace zemb
