#include "world/scene/scene.h"

namespace zemb {

namespace {

// Extent standing in for "unbounded" in the bounds of a plane without a size: far beyond any device's
// working distance, yet small enough that projected bounds stay finite.
constexpr double kUnbounded = 1e6;

// The shape's bounds in its own frame.
Eigen::AlignedBox3d local_bounds(const Shape& shape) {
    Eigen::Vector3d half = Eigen::Vector3d::Zero();
    switch (shape.kind) {
        case ShapeKind::Plane:
            half = {shape.size.x() > 0 ? shape.size.x() : kUnbounded, shape.size.y() > 0 ? shape.size.y() : kUnbounded, 0};
            break;
        case ShapeKind::Box: half = shape.size; break;
        case ShapeKind::Cylinder: half = {shape.size.x(), shape.size.x(), shape.size.z()}; break;
        case ShapeKind::Sphere: half = Eigen::Vector3d::Constant(shape.size.x()); break;
        case ShapeKind::Mesh: {
            Eigen::AlignedBox3d box;
            for (const auto& v : shape.mesh->vertices) box.extend(v);
            return box;
        }
    }
    return Eigen::AlignedBox3d(-half, half);
}

}  // namespace

void Scene::add(Shape shape) {
    shape.rotation = shape.pose.topLeftCorner<3, 3>();
    shape.origin = shape.pose.topRightCorner<3, 1>();
    const Eigen::AlignedBox3d local = local_bounds(shape);
    shape.bounds.setEmpty();
    for (int corner = 0; corner < 8; ++corner)
        shape.bounds.extend(shape.rotation * local.corner(Eigen::AlignedBox3d::CornerType(corner)) + shape.origin);
    shapes_.push_back(std::move(shape));
}

void Scene::finish() {
    for (const Shape& shape : shapes_)
        if (shape.mesh) {
            meshes_ = std::make_unique<MeshAccelerator>(shapes_);
            return;
        }
}

}  // namespace zemb
