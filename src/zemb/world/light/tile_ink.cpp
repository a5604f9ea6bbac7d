#include "world/light/tile_ink.h"

#include <algorithm>
#include <cmath>

#include "world/light/print_coverage.h"

namespace zemb {

namespace {

// The footprint of pixel (u, v) on the printed face of `shape`: its corners' rays, from the ray table's
// local derivatives, met with the face, in the face's coordinates.
std::array<Eigen::Vector2d, 4> footprint(const RenderJob& job, int shape_index, int u, int v) {
    const RayTable& rays = *job.rays;
    auto ray = [&](int uu, int vv) {
        return rays.rough_ray(std::clamp(uu, 0, rays.width - 1), std::clamp(vv, 0, rays.height - 1));
    };
    const Eigen::Vector2d centre = ray(u, v);
    const Eigen::Vector2d du = 0.5 * (ray(u + 1, v) - ray(u - 1, v)) * (u > 0 && u + 1 < rays.width ? 1.0 : 2.0);
    const Eigen::Vector2d dv = 0.5 * (ray(u, v + 1) - ray(u, v - 1)) * (v > 0 && v + 1 < rays.height ? 1.0 : 2.0);
    // The camera's centre and rays in the shape's frame.
    const ShapeView& view = job.eye_views[shape_index];
    const Eigen::Vector3d& origin = view.centre_local;
    const double face = job.scene.shapes()[shape_index].printed_face_z();
    std::array<Eigen::Vector2d, 4> corners;
    const double signs[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    for (int i = 0; i < 4; ++i) {
        const Eigen::Vector2d n = centre + signs[i][0] * du + signs[i][1] * dv;
        const Eigen::Vector3d d = view.to_local * Eigen::Vector3d(n.x(), n.y(), 1);
        const double s = (face - origin.z()) / d.z();
        corners[i] = (origin + s * d).head<2>();
    }
    return corners;
}

bool on_print(const Scene& scene, const SurfaceHit& hit) {
    return hit.shape >= 0 && hit.printed_face && scene.shapes()[hit.shape].print;
}

// A box of the face of shape `shape_index` that holds the footprints of every pixel of the tile whose
// rays lie in `bounds` (min x, min y, max x, max y) and whose pixels are `spacing` apart at most: the
// bounds grown by the reach of a footprint's corners (a pixel's spacing) and a margin, met with the face.
// The map from rays to the face is projective, so the box's image is the quadrilateral of its corners'
// when all of them meet the face in front of the camera. Unbounded otherwise.
std::array<double, 4> face_reach(const RenderJob& job, int shape_index, const double* bounds, double spacing) {
    const ShapeView& view = job.eye_views[shape_index];
    const double face = job.scene.shapes()[shape_index].printed_face_z();
    const double grow = 3 * spacing;
    std::array<double, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int corner = 0; corner < 4; ++corner) {
        const double x = corner & 1 ? bounds[2] + grow : bounds[0] - grow;
        const double y = corner & 2 ? bounds[3] + grow : bounds[1] - grow;
        const Eigen::Vector3d d = view.to_local * Eigen::Vector3d(x, y, 1);
        const double s = (face - view.centre_local.z()) / d.z();
        if (!(s > 0 && std::isfinite(s))) return {-INFINITY, -INFINITY, INFINITY, INFINITY};
        const Eigen::Vector3d at = view.centre_local + s * d;
        box = {std::min(box[0], at.x()), std::min(box[1], at.y()), std::max(box[2], at.x()), std::max(box[3], at.y())};
    }
    return box;
}

}  // namespace

// The ink that covers each printed pixel's footprint (0 elsewhere). Each printed shape in the tile
// first finds the markers and circles that can reach the tile; footprints are made only where any can.
void tile_ink(const RenderJob& job, int tile, const SurfaceHit* hits, int u0, int v0, int columns, int count,
              double* ink) {
    struct Scratch {
        std::vector<int> shapes;
        PrintNear near;
    };
    Scratch& scratch = per_thread<Scratch>();
    std::vector<int>& shapes = scratch.shapes;
    PrintNear& near = scratch.near;
    shapes.clear();
    for (int i = 0; i < count; ++i) {
        ink[i] = 0;
        if (on_print(job.scene, hits[i]) && std::find(shapes.begin(), shapes.end(), hits[i].shape) == shapes.end())
            shapes.push_back(hits[i].shape);
    }
    if (shapes.empty()) return;
    // The largest spacing of the tile's pixels in ray coordinates, from its bounds (generously: a row's
    // bounds span the curve distortion gives it as well).
    const double* bounds = &job.rays->tile_bounds[std::size_t(tile) * 4];
    const int rows = count / columns;
    const double spacing =
        columns > 1 && rows > 1 ? std::max((bounds[2] - bounds[0]) / (columns - 1), (bounds[3] - bounds[1]) / (rows - 1))
                                : INFINITY;
    for (int shape : shapes) {
        const Print& print = *job.scene.shapes()[shape].print;
        const std::array<double, 4> reach =
            std::isfinite(spacing) ? face_reach(job, shape, bounds, spacing)
                                   : std::array<double, 4>{-INFINITY, -INFINITY, INFINITY, INFINITY};
        print_near(print, reach[0], reach[1], reach[2], reach[3], near);
        if (near.empty()) continue;
        for (int i = 0; i < count; ++i)
            if (hits[i].shape == shape && on_print(job.scene, hits[i]))
                ink[i] = ink_coverage(print, near, footprint(job, shape, u0 + i % columns, v0 + i / columns));
    }
}

}  // namespace zemb
