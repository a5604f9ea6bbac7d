/*
 * Turns what is printed on a shape, kept in face coordinates, into world-space records by the
 * shape's rotation and origin. Both record builders place their centres through on_printed_face()
 * and dereference `shape.print` unchecked, so callers pass only shapes that have one.
 */
#include "world/render/render_truth.h"

#include <cmath>

namespace zemb {

namespace {

void put(const Eigen::Vector3d& v, double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = v[i];
}

}  // namespace

Eigen::Vector3d on_printed_face(const Shape& shape, const Eigen::Vector2d& at) {
    return shape.rotation * Eigen::Vector3d(at.x(), at.y(), shape.printed_face_z()) + shape.origin;
}

ZembVirtualMarker marker_truth(const Shape& shape, const PrintedMarker& m) {
    ZembVirtualMarker out{};
    put(on_printed_face(shape, m.centre), out.centre);
    put(shape.rotation.col(2), out.normal);
    // A direction, so it is rotated but not shifted by the origin; an angle of 0 gives the face's
    // own x axis.
    put(shape.rotation * Eigen::Vector3d(std::cos(m.angle), std::sin(m.angle), 0), out.x_axis);
    out.r0 = m.r0;
    out.r1 = m.r0 * shape.print->family.r1;
    out.r2 = m.r0 * shape.print->family.r2;
    out.code = m.code;
    out.sectors = shape.print->family.sectors;
    return out;
}

ZembVirtualCircleGrid circle_grid_truth(const Shape& shape) {
    const Print& print = *shape.print;
    ZembVirtualCircleGrid out{};
    // The grid's frame: the face's, moved to the grid's middle.
    Eigen::Vector2d middle = Eigen::Vector2d::Zero();
    // Each centre is divided before summing, so an empty list leaves the middle at the face's
    // origin.
    for (const auto& c : print.circle_centres) middle += c / double(print.circle_centres.size());
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.topLeftCorner<3, 3>() = shape.rotation;
    pose.topRightCorner<3, 1>() = on_printed_face(shape, middle);
    // Written row by row: the translation lands in elements 3, 7 and 11.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.pose[r * 4 + c] = pose(r, c);
    out.spacing = print.spacing;
    out.radius = print.circle_radius;
    out.rows = print.rows;
    out.columns = print.columns;
    return out;
}

}  // namespace zemb
