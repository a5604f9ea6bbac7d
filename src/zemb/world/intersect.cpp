/*
 * Finds where a ray first meets a plane, box, cylinder or sphere, with the shape centred on the
 * origin of its own frame. A switch on the shape's kind hands the ray to one solver, and sphere
 * and cylinder share the routine that solves their quadratic. A solver accepts a hit only strictly
 * between t_min and t_max, turns the normal against the ray, and writes the hit only when it
 * returns true. No state is kept between calls.
 */
#include "world/intersect.h"

#include <cmath>

namespace zemb {

namespace {

bool plane(const Shape& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t_min, double t_max, LocalHit& hit) {
    // A parallel ray misses, even one that lies in the plane; this also keeps the division below
    // from dividing by zero.
    if (d.z() == 0) return false;
    const double t = -o.z() / d.z();
    // Written as a negated range so that a NaN t is rejected too.
    if (!(t > t_min && t < t_max)) return false;
    const double x = o.x() + t * d.x(), y = o.y() + t * d.y();
    // Sizes are half extents, and one of zero or less leaves the plane unbounded along that axis.
    if ((s.size.x() > 0 && std::abs(x) > s.size.x()) || (s.size.y() > 0 && std::abs(y) > s.size.y())) return false;
    hit.t = t;
    const bool front = d.z() < 0;  // seen from +z
    hit.normal = Eigen::Vector3d(0, 0, front ? 1 : -1);
    hit.printed_face = front;
    return true;
}

bool box(const Shape& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t_min, double t_max, LocalHit& hit) {
    // The ray is cut against three pairs of parallel faces: near is the last entry into a pair,
    // far the first exit, and the ray is inside the box between them.
    double near = -INFINITY, far = INFINITY;
    int near_axis = 0, far_axis = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double h = s.size[axis];
        if (d[axis] == 0) {
            // A ray parallel to this pair never crosses it, so it either stays between the two
            // faces or misses the box.
            if (std::abs(o[axis]) > h) return false;
            continue;
        }
        double t0 = (-h - o[axis]) / d[axis], t1 = (h - o[axis]) / d[axis];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > near) near = t0, near_axis = axis;
        if (t1 < far) far = t1, far_axis = axis;
    }
    if (near > far) return false;
    const bool entering = near > t_min;  // otherwise seen from inside, at the face the ray leaves by
    // With half size 1 and direction +z, an origin at z = -5 gives near 4 and far 6, so t is 4;
    // from the centre near is -1 and far 1, so with t_min 0 t is 1.
    const double t = entering ? near : far;
    const int axis = entering ? near_axis : far_axis;
    if (!(t > t_min && t < t_max)) return false;
    hit.t = t;
    hit.normal = Eigen::Vector3d::Zero();
    hit.normal[axis] = d[axis] > 0 ? -1 : 1;  // against the ray
    hit.printed_face = entering && axis == 2 && d[axis] < 0;
    return true;
}

// Roots of |p + t q|^2 = r^2 over the components `n` (2 for a cylinder's side, 3 for a sphere), found
// from the point of closest approach so that grazing rays keep full precision.
bool quadric(const Eigen::Vector3d& o, const Eigen::Vector3d& d, int n, double r, double& t0, double& t1) {
    const Eigen::Vector3d mask = n == 2 ? Eigen::Vector3d(1, 1, 0) : Eigen::Vector3d(1, 1, 1);
    const Eigen::Vector3d p = o.cwiseProduct(mask), q = d.cwiseProduct(mask);
    const double a = q.squaredNorm();
    // No movement in the components considered, as for a ray along a cylinder's axis: only its
    // caps can then be hit.
    if (a == 0) return false;
    const double b = p.dot(q);
    const Eigen::Vector3d closest = p - (b / a) * q;
    const double h = r * r - closest.squaredNorm();
    if (h < 0) return false;
    const double s = std::sqrt(a * h);
    // Both roots without cancellation.
    const double c = p.squaredNorm() - r * r;
    // b and s are added with like signs, so nearly equal numbers are never subtracted. For p = -5,
    // q = 1, r = 1: b = -5, s = 1 and c = 24, so qq = 6 and the roots are 6 and 24 / 6 = 4,
    // swapped into order below.
    const double qq = b > 0 ? -(b + s) : -(b - s);
    // Both b and s are zero, so the ray touches the surface at its own origin; dividing c by qq
    // would fail.
    if (qq == 0) {
        t0 = t1 = 0;
        return true;
    }
    t0 = qq / a;
    t1 = c / qq;
    if (t0 > t1) std::swap(t0, t1);
    return true;
}

bool sphere(const Shape& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t_min, double t_max, LocalHit& hit) {
    double t0, t1;
    if (!quadric(o, d, 3, s.size.x(), t0, t1)) return false;
    // The far root serves when the near one is not beyond t_min, as for an origin inside the
    // sphere.
    const double t = t0 > t_min ? t0 : t1;
    if (!(t > t_min && t < t_max)) return false;
    hit.t = t;
    hit.normal = ((o + t * d) / s.size.x()).normalized();
    if (hit.normal.dot(d) > 0) hit.normal = -hit.normal;  // seen from inside
    hit.printed_face = false;
    return true;
}

bool cylinder(const Shape& s, const Eigen::Vector3d& o, const Eigen::Vector3d& d, double t_min, double t_max,
              LocalHit& hit) {
    const double r = s.size.x(), h = s.size.z();
    bool found = false;
    double t0, t1;
    if (quadric(o, d, 2, r, t0, t1)) {
        for (double t : {t0, t1}) {
            if (!(t > t_min && t < t_max) || std::abs(o.z() + t * d.z()) > h) continue;
            const Eigen::Vector3d p = o + t * d;
            // Lowering t_max to this hit lets a cap replace it only if it is nearer.
            hit.t = t_max = t;
            hit.normal = Eigen::Vector3d(p.x(), p.y(), 0).normalized();
            hit.printed_face = false;
            found = true;
            break;
        }
    }
    if (d.z() != 0) {
        for (double cap : {-h, h}) {
            const double t = (cap - o.z()) / d.z();
            if (!(t > t_min && t < t_max)) continue;
            const double x = o.x() + t * d.x(), y = o.y() + t * d.y();
            if (x * x + y * y > r * r) continue;
            hit.t = t_max = t;
            hit.normal = Eigen::Vector3d(0, 0, cap > 0 ? 1 : -1);
            hit.printed_face = cap > 0;
            found = true;
        }
    }
    // The normals above point outward, so one along the ray means that the surface is met from
    // within, where the print does not show.
    if (found && hit.normal.dot(d) > 0) {  // seen from inside
        hit.normal = -hit.normal;
        hit.printed_face = false;
    }
    return found;
}

}  // namespace

bool intersect(const Shape& shape, const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
               double t_max, LocalHit& hit) {
    switch (shape.kind) {
        case ShapeKind::Plane: return plane(shape, origin, direction, t_min, t_max, hit);
        case ShapeKind::Box: return box(shape, origin, direction, t_min, t_max, hit);
        case ShapeKind::Cylinder: return cylinder(shape, origin, direction, t_min, t_max, hit);
        case ShapeKind::Sphere: return sphere(shape, origin, direction, t_min, t_max, hit);
        case ShapeKind::Mesh: return false;  // meshes go through the scene's MeshAccelerator
    }
    return false;
}

bool blocks(const Shape& shape, const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double t_min,
            double t_max) {
    LocalHit unused;
    return intersect(shape, origin, direction, t_min, t_max, unused);
}

}  // namespace zemb
