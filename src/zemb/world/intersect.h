// Exact ray intersection of the primitive shapes, in each shape's own frame. Rays need not be unit
// length: t is in units of the direction given, so a camera ray (x, y, 1) in the camera frame yields
// the depth itself.
#pragma once

#include <Eigen/Core>

#include "world/scene.h"

namespace zemb {

struct LocalHit {
    double t;
    Eigen::Vector3d normal;  // unit normal against the ray (outward unless seen from inside), shape frame
    bool printed_face;       // on the outside of the face that carries the shape's print
};

// The first intersection of origin + t * direction (shape frame) with `shape` for t in (t_min, t_max),
// or false.
bool intersect(const Shape& shape, const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
               double t_max, LocalHit& hit);

// Whether anything of `shape` lies on origin + t * direction for t in (t_min, t_max): a shadow test.
bool blocks(const Shape& shape, const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
            double t_max);

}  // namespace zemb
