// Exact ray intersection of the primitive shapes, for all rays of a tile at once: written lane by lane
// without branches over arrays of coordinates, so that the compiler turns each shape's loop into vector
// code. Rays need not be unit length: t is in units of the direction given, so a camera ray (x, y, 1) in
// the camera frame yields the depth itself. Primary rays and shadow segments share it.
#pragma once

#include <Eigen/Core>

#include "world/lens/lens.h"
#include "world/scene/scene.h"

namespace zemb {

constexpr int kTileLanes = kTileRows * kTileColumns;

// Rays origin + t * direction in one shape's frame, one lane per pixel of a tile.
struct LaneRays {
    alignas(64) double ox[kTileLanes], oy[kTileLanes], oz[kTileLanes];
    alignas(64) double dx[kTileLanes], dy[kTileLanes], dz[kTileLanes];
};

// Lanes i < n: rays from `origin` along m * (x[i], y[i], 1), as a pinhole's rays (x, y, 1) of its frame
// are in a shape's frame with m the rotation between them.
void fan_rays(const Eigen::Matrix3d& m, const Eigen::Vector3d& origin, const double* x, const double* y, int n,
              LaneRays& out);

// Lanes i < n: segments from m * (point[.][i] - shift) to `target` (t from 0 to 1), as world points and a
// viewpoint are in a shape's frame with m its rotation's transpose and `shift` its origin.
void segment_rays(const Eigen::Matrix3d& m, const Eigen::Vector3d& shift, const double (*point)[kTileLanes],
                  const Eigen::Vector3d& target, int n, LaneRays& out);

// For lanes i < n where `shape` (not a mesh) lies on the ray at some t in (t_min, t[i]): sets t[i] to the
// nearest such t, hit[i] to `index` and face[i] to a code of the face hit (hit_normal reads it). A lane
// with t[i] <= t_min is never hit: that masks lanes out.
void nearest_hits(const Shape& shape, int index, const LaneRays& rays, int n, double t_min, double* t, int* hit,
                  int* face);

// The unit normal against the ray (shape frame) at a hit that nearest_hits reported with `face` at depth
// t along a pinhole's `ray`, which `to_local` turns into the shape's frame and which starts there at
// `centre_local`; and whether the hit lies on the outside of the printed face. Only a curved shape needs
// the point and the direction, and only for it are they worked out.
Eigen::Vector3d hit_normal(const Shape& shape, int face, const Eigen::Matrix3d& to_local,
                           const Eigen::Vector3d& centre_local, const Eigen::Vector3d& ray, double t,
                           bool& printed_face);

}  // namespace zemb
