#include "world/scene.h"

namespace zemb {

namespace {

// Extent standing in for "unbounded" in the bounds of a plane without a size: far beyond any device's
// working distance, yet small enough that projected bounds stay finite.
constexpr double kUnbounded = 1e6;

Eigen::Vector3d local_half_extents(const Shape& shape) {
    switch (shape.kind) {
        case ShapeKind::Plane:
            return {shape.size.x() > 0 ? shape.size.x() : kUnbounded, shape.size.y() > 0 ? shape.size.y() : kUnbounded, 0};
        case ShapeKind::Box: return shape.size;
        case ShapeKind::Cylinder: return {shape.size.x(), shape.size.x(), shape.size.z()};
        case ShapeKind::Sphere: return Eigen::Vector3d::Constant(shape.size.x());
    }
    return Eigen::Vector3d::Zero();
}

}  // namespace

void Scene::add(Shape shape) {
    shape.rotation = shape.pose.topLeftCorner<3, 3>();
    shape.origin = shape.pose.topRightCorner<3, 1>();
    const Eigen::Vector3d half = local_half_extents(shape);
    shape.bounds.setEmpty();
    for (int corner = 0; corner < 8; ++corner) {
        const Eigen::Vector3d local((corner & 1 ? 1 : -1) * half.x(), (corner & 2 ? 1 : -1) * half.y(),
                                    (corner & 4 ? 1 : -1) * half.z());
        shape.bounds.extend(shape.rotation * local + shape.origin);
    }
    shapes_.push_back(std::move(shape));
}

}  // namespace zemb
