#include "world/geometry/intersect.h"

#include <cmath>

#include "world/render/lane_code.h"

namespace zemb {

namespace {

// Face codes. Plane: 1 seen from +z (the printed side), 0 from -z. Box: the axis of the face, plus 4 when
// the ray runs towards +axis there, plus 8 when it enters the box (else it is seen from inside). Sphere:
// 0. Cylinder: 0 side, 1 the cap at -z, 2 the cap at +z.
constexpr int kBoxPositive = 4, kBoxEntering = 8;

// Takes lane i's candidate where it is nearer than the lane's current hit.
inline void take(bool ok, double candidate, int code, int index, double& t, int& hit, int& face) {
    t = ok ? candidate : t;
    hit = ok ? index : hit;
    face = ok ? code : face;
}

ZEMB_LANE_LOOPS void planes(const Shape& s, int index, const LaneRays& r, int n, double t_min, double* __restrict t,
            int* __restrict hit, int* __restrict face) {
    const double sx = s.size.x(), sy = s.size.y();
    const bool bounded_x = sx > 0, bounded_y = sy > 0;
    for (int i = 0; i < n; ++i) {
        const double tt = -r.oz[i] / r.dz[i];  // a ray along the plane gives no finite t
        const double x = r.ox[i] + tt * r.dx[i], y = r.oy[i] + tt * r.dy[i];
        const bool inside = (!bounded_x || std::abs(x) <= sx) && (!bounded_y || std::abs(y) <= sy);
        take(r.dz[i] != 0 && tt > t_min && tt < t[i] && inside, tt, r.dz[i] < 0 ? 1 : 0, index, t[i], hit[i], face[i]);
    }
}

// One slab |coordinate| <= h of a box: narrows (near, far), remembering which axis set each. A ray
// parallel to it gets no bounds from it when inside it, and empty ones when outside.
inline void slab(double o, double d, double h, int axis, double& near, double& far, int& near_axis, int& far_axis) {
    const bool parallel = d == 0, outside = std::abs(o) > h;
    const double t0 = (-h - o) / d, t1 = (h - o) / d;
    const double lo = parallel ? (outside ? INFINITY : -INFINITY) : (t0 > t1 ? t1 : t0);
    const double hi = parallel ? (outside ? -INFINITY : INFINITY) : (t0 > t1 ? t0 : t1);
    near_axis = lo > near ? axis : near_axis;
    near = lo > near ? lo : near;
    far_axis = hi < far ? axis : far_axis;
    far = hi < far ? hi : far;
}

ZEMB_LANE_LOOPS void boxes(const Shape& s, int index, const LaneRays& r, int n, double t_min, double* __restrict t,
                           int* __restrict hit, int* __restrict face) {
    const double hx = s.size.x(), hy = s.size.y(), hz = s.size.z();
    for (int i = 0; i < n; ++i) {
        double near = -INFINITY, far = INFINITY;
        int near_axis = 0, far_axis = 0;
        slab(r.ox[i], r.dx[i], hx, 0, near, far, near_axis, far_axis);
        slab(r.oy[i], r.dy[i], hy, 1, near, far, near_axis, far_axis);
        slab(r.oz[i], r.dz[i], hz, 2, near, far, near_axis, far_axis);
        const bool entering = near > t_min;
        const double tt = entering ? near : far;
        const int axis = entering ? near_axis : far_axis;
        const double d_axis = axis == 0 ? r.dx[i] : axis == 1 ? r.dy[i] : r.dz[i];
        const int code = axis + (d_axis > 0 ? kBoxPositive : 0) + (entering ? kBoxEntering : 0);
        take(!(near > far) && tt > t_min && tt < t[i], tt, code, index, t[i], hit[i], face[i]);
    }
}

// The roots t0 <= t1 of |p + t q|^2 = r^2 with p, q the origin and direction masked to the components
// that count (z is 0 for a cylinder's side), from the point of closest approach so that grazing rays keep
// full precision; false where the ray misses.
inline bool quadric(double px, double py, double pz, double qx, double qy, double qz, double r, double& t0,
                    double& t1) {
    const double a = qx * qx + qy * qy + qz * qz;
    const double b = px * qx + py * qy + pz * qz;
    const double k = b / a;
    const double cx = px - k * qx, cy = py - k * qy, cz = pz - k * qz;
    const double h = r * r - (cx * cx + cy * cy + cz * cz);
    const double s = std::sqrt(a * h);
    // Both roots without cancellation.
    const double c = (px * px + py * py + pz * pz) - r * r;
    const double qq = b > 0 ? -(b + s) : -(b - s);
    const double u0 = qq == 0 ? 0.0 : qq / a, u1 = qq == 0 ? 0.0 : c / qq;
    t0 = u0 > u1 ? u1 : u0;
    t1 = u0 > u1 ? u0 : u1;
    return a != 0 && h >= 0;
}

ZEMB_LANE_LOOPS void spheres(const Shape& s, int index, const LaneRays& r, int n, double t_min, double* __restrict t,
             int* __restrict hit, int* __restrict face) {
    const double radius = s.size.x();
    for (int i = 0; i < n; ++i) {
        double t0, t1;
        const bool crosses = quadric(r.ox[i], r.oy[i], r.oz[i], r.dx[i], r.dy[i], r.dz[i], radius, t0, t1);
        const double tt = t0 > t_min ? t0 : t1;
        take(crosses && tt > t_min && tt < t[i], tt, 0, index, t[i], hit[i], face[i]);
    }
}

ZEMB_LANE_LOOPS void cylinders(const Shape& s, int index, const LaneRays& r, int n, double t_min,
                               double* __restrict t, int* __restrict hit, int* __restrict face) {
    const double radius = s.size.x(), h = s.size.z();
    for (int i = 0; i < n; ++i) {
        const double ox = r.ox[i], oy = r.oy[i], oz = r.oz[i], dx = r.dx[i], dy = r.dy[i], dz = r.dz[i];
        // Whatever is taken is nearer than t[i]: found where best ends below it.
        double best = t[i];
        int code = 0;
        // The side: the nearer root in range whose height lies on the cylinder.
        double t0, t1;
        const bool crosses = quadric(ox, oy, 0.0, dx, dy, 0.0, radius, t0, t1);
        const double side = crosses && t0 > t_min && t0 < best && std::abs(oz + t0 * dz) <= h   ? t0
                            : crosses && t1 > t_min && t1 < best && std::abs(oz + t1 * dz) <= h ? t1
                                                                                                : best;
        best = side;
        // The caps, each taken where nearer than what is found so far.
        for (int cap = 1; cap <= 2; ++cap) {
            const double z = cap == 1 ? -h : h;
            const double tc = (z - oz) / dz;
            const double x = ox + tc * dx, y = oy + tc * dy;
            const bool on = dz != 0 && tc > t_min && tc < best && x * x + y * y <= radius * radius;
            best = on ? tc : best;
            code = on ? cap : code;
        }
        take(best < t[i], best, code, index, t[i], hit[i], face[i]);
    }
}

}  // namespace

// The two loops below read the rotation and the origin from copies of their own and write rays that
// alias nothing, so that they compile to vector code without checks the compiler will not make.
ZEMB_LANE_LOOPS void fan_rays(const Eigen::Matrix3d& m, const Eigen::Vector3d& origin, const double* x,
                              const double* y, int n, LaneRays& __restrict out) {
    const Eigen::Matrix3d r = m;
    const Eigen::Vector3d o = origin;
    for (int i = 0; i < n; ++i) {
        out.ox[i] = o.x();
        out.oy[i] = o.y();
        out.oz[i] = o.z();
        out.dx[i] = r(0, 0) * x[i] + r(0, 1) * y[i] + r(0, 2);
        out.dy[i] = r(1, 0) * x[i] + r(1, 1) * y[i] + r(1, 2);
        out.dz[i] = r(2, 0) * x[i] + r(2, 1) * y[i] + r(2, 2);
    }
}

ZEMB_LANE_LOOPS void segment_rays(const Eigen::Matrix3d& m, const Eigen::Vector3d& shift,
                                  const double (*point)[kTileLanes], const Eigen::Vector3d& target, int n,
                                  LaneRays& __restrict out) {
    const Eigen::Matrix3d r = m;
    const Eigen::Vector3d from = shift, to = target;
    for (int i = 0; i < n; ++i) {
        const double x = point[0][i] - from.x(), y = point[1][i] - from.y(), z = point[2][i] - from.z();
        const double ox = r(0, 0) * x + r(0, 1) * y + r(0, 2) * z;
        const double oy = r(1, 0) * x + r(1, 1) * y + r(1, 2) * z;
        const double oz = r(2, 0) * x + r(2, 1) * y + r(2, 2) * z;
        out.ox[i] = ox;
        out.oy[i] = oy;
        out.oz[i] = oz;
        out.dx[i] = to.x() - ox;
        out.dy[i] = to.y() - oy;
        out.dz[i] = to.z() - oz;
    }
}

void nearest_hits(const Shape& shape, int index, const LaneRays& rays, int n, double t_min, double* t, int* hit,
                  int* face) {
    switch (shape.kind) {
        case ShapeKind::Plane: return planes(shape, index, rays, n, t_min, t, hit, face);
        case ShapeKind::Box: return boxes(shape, index, rays, n, t_min, t, hit, face);
        case ShapeKind::Cylinder: return cylinders(shape, index, rays, n, t_min, t, hit, face);
        case ShapeKind::Sphere: return spheres(shape, index, rays, n, t_min, t, hit, face);
        case ShapeKind::Mesh: return;  // meshes go through the scene's MeshAccelerator
    }
}

Eigen::Vector3d hit_normal(const Shape& shape, int face, const Eigen::Matrix3d& to_local,
                           const Eigen::Vector3d& centre_local, const Eigen::Vector3d& ray, double t,
                           bool& printed_face) {
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    printed_face = false;
    switch (shape.kind) {
        case ShapeKind::Plane:
            normal.z() = face == 1 ? 1 : -1;
            printed_face = face == 1;
            return normal;
        case ShapeKind::Box: {
            const int axis = face & 3;
            normal[axis] = face & kBoxPositive ? -1 : 1;  // against the ray
            printed_face = (face & kBoxEntering) && axis == 2 && !(face & kBoxPositive);
            return normal;
        }
        case ShapeKind::Mesh: return normal;
        default: break;
    }
    // A curved surface: its normal where the ray meets it.
    const Eigen::Vector3d direction = to_local * ray;
    const Eigen::Vector3d point = centre_local + t * direction;
    if (shape.kind == ShapeKind::Sphere) {
        normal = (point / shape.size.x()).normalized();
    } else {
        normal = face == 0 ? Eigen::Vector3d(point.x(), point.y(), 0).normalized() : Eigen::Vector3d(0, 0, face == 2 ? 1 : -1);
        printed_face = face == 2;
    }
    if (normal.dot(direction) > 0) {  // seen from inside
        normal = -normal;
        printed_face = false;
    }
    return normal;
}

}  // namespace zemb
