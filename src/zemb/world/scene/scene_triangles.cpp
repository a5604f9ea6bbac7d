#include "world/scene/scene_triangles.h"

#include <algorithm>
#include <cmath>

namespace zemb {

namespace {

constexpr double kPi = 3.14159265358979323846;
// What stands in for the extent of a plane without a size: beyond any device's view, yet small enough
// that a float vertex there keeps hits near the origin to a few micrometres.
constexpr double kUnboundedPlane = 1e5;

// Adds one shape's triangles, its vertices given in its own frame.
class Builder {
public:
    Builder(SceneTriangles& out, const Shape& shape) : out_(out), shape_(shape), first_(vertex_count()) {}

    std::uint32_t vertex(double x, double y, double z) {
        const Eigen::Vector3d world = shape_.rotation * Eigen::Vector3d(x, y, z) + shape_.origin;
        for (int c = 0; c < 3; ++c) out_.vertices.push_back(float(world[c]));
        return vertex_count() - 1 - first_;
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        for (std::uint32_t v : {a, b, c}) out_.triangles.push_back(first_ + v);
    }
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }

private:
    std::uint32_t vertex_count() const { return std::uint32_t(out_.vertices.size() / 3); }

    SceneTriangles& out_;
    const Shape& shape_;
    std::uint32_t first_;
};

// Segments around a circle of `radius` such that a chord across `span` of them stays within kFlatness of
// it: 1 for a cylinder's side, whose flats bend one way only; the diagonal of a cell for a sphere's, the
// farthest a point of its triangles lies from the sphere.
int segments_around(double radius, double span) {
    const double step = 2 * std::acos(std::max(-1.0, 1 - kFlatness / radius)) / span;
    return std::clamp(int(std::ceil(2 * kPi / step)), 8, 4096);
}

void plane(Builder& b, const Shape& s) {
    const double hx = s.size.x() > 0 ? s.size.x() : kUnboundedPlane, hy = s.size.y() > 0 ? s.size.y() : kUnboundedPlane;
    b.quad(b.vertex(-hx, -hy, 0), b.vertex(hx, -hy, 0), b.vertex(hx, hy, 0), b.vertex(-hx, hy, 0));
}

void box(Builder& b, const Shape& s) {
    std::uint32_t corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = b.vertex(i & 1 ? s.size.x() : -s.size.x(), i & 2 ? s.size.y() : -s.size.y(),
                             i & 4 ? s.size.z() : -s.size.z());
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) b.quad(corner[f[0]], corner[f[1]], corner[f[2]], corner[f[3]]);
}

void cylinder(Builder& b, const Shape& s) {
    const double r = s.size.x(), h = s.size.z();
    const int n = segments_around(r, 1.0);
    const std::uint32_t bottom = b.vertex(0, 0, -h), top = b.vertex(0, 0, h);
    std::vector<std::uint32_t> low(n), high(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        low[i] = b.vertex(r * std::cos(a), r * std::sin(a), -h);
        high[i] = b.vertex(r * std::cos(a), r * std::sin(a), h);
    }
    for (int i = 0, j = 1; i < n; ++i, j = (i + 1) % n) {
        b.quad(low[i], low[j], high[j], high[i]);
        b.triangle(bottom, low[j], low[i]);
        b.triangle(top, high[i], high[j]);
    }
}

void sphere(Builder& b, const Shape& s) {
    const double r = s.size.x();
    const int n = segments_around(r, std::sqrt(2.0)), rings = (n + 1) / 2;
    const std::uint32_t north = b.vertex(0, 0, r), south = b.vertex(0, 0, -r);
    std::vector<std::uint32_t> grid(std::size_t(rings - 1) * n);  // rings 1 .. rings - 1 from the north
    for (int k = 1; k < rings; ++k)
        for (int i = 0; i < n; ++i) {
            const double theta = kPi * k / rings, phi = 2 * kPi * i / n;
            grid[std::size_t(k - 1) * n + i] =
                b.vertex(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
        }
    auto at = [&](int k, int i) { return grid[std::size_t(k - 1) * n + i % n]; };
    for (int i = 0; i < n; ++i) {
        b.triangle(north, at(1, i), at(1, i + 1));
        b.triangle(south, at(rings - 1, i + 1), at(rings - 1, i));
        for (int k = 1; k + 1 < rings; ++k) b.quad(at(k, i), at(k + 1, i), at(k + 1, i + 1), at(k, i + 1));
    }
}

// A mesh's own vertices come first in its Builder, so its indices stand as they are.
void mesh(Builder& b, const Shape& s) {
    for (const Eigen::Vector3d& v : s.mesh->vertices) b.vertex(v.x(), v.y(), v.z());
    for (const Eigen::Vector3i& t : s.mesh->triangles) b.triangle(std::uint32_t(t[0]), std::uint32_t(t[1]), std::uint32_t(t[2]));
}

}  // namespace

SceneTriangles scene_triangles(const Scene& scene) {
    SceneTriangles out;
    for (const Shape& shape : scene.shapes()) {
        Builder b(out, shape);
        switch (shape.kind) {
            case ShapeKind::Plane: plane(b, shape); break;
            case ShapeKind::Box: box(b, shape); break;
            case ShapeKind::Cylinder: cylinder(b, shape); break;
            case ShapeKind::Sphere: sphere(b, shape); break;
            case ShapeKind::Mesh: mesh(b, shape); break;
        }
    }
    return out;
}

}  // namespace zemb
