/*
 * Works out how much ink covers each pixel of a tile that hits a printed face. A first pass
 * projects each such pixel's outline onto the face and grows one bounding box per printed shape. A
 * second pass gathers the print's features near that box once per shape, then measures coverage
 * pixel by pixel against that short list.
 */
#include "world/tile_ink.h"

#include <algorithm>
#include <cmath>

#include "world/print_coverage.h"

namespace zemb {

namespace {

// The footprint of pixel (u, v) on the printed face of `shape`: its corners' rays, from the ray table's
// local derivatives, met with the face, in the face's coordinates.
std::array<Eigen::Vector2d, 4> footprint(const RenderJob& job, const Shape& shape, int u, int v) {
    const RayTable& rays = *job.rays;
    auto ray = [&](int uu, int vv) {
        uu = std::clamp(uu, 0, rays.width - 1);
        vv = std::clamp(vv, 0, rays.height - 1);
        const double* p = &rays.xy[(std::size_t(vv) * rays.width + uu) * 2];
        return Eigen::Vector2d(p[0], p[1]);
    };
    const Eigen::Vector2d centre = ray(u, v);
    // Inside the picture the neighbours are two pixels apart, so half their difference is one
    // pixel's step. At a border the clamp leaves them one apart, and the factor 2 cancels the
    // half.
    const Eigen::Vector2d du = 0.5 * (ray(u + 1, v) - ray(u - 1, v)) * (u > 0 && u + 1 < rays.width ? 1.0 : 2.0);
    const Eigen::Vector2d dv = 0.5 * (ray(u, v + 1) - ray(u, v - 1)) * (v > 0 && v + 1 < rays.height ? 1.0 : 2.0);
    const Eigen::Vector3d origin = shape.rotation.transpose() * (job.eye.centre - shape.origin);
    const double face = shape.printed_face_z();
    std::array<Eigen::Vector2d, 4> corners;
    // The corners run around the outline, not row by row, so consecutive ones share an edge.
    const double signs[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    for (int i = 0; i < 4; ++i) {
        const Eigen::Vector2d n = centre + signs[i][0] * du + signs[i][1] * dv;
        const Eigen::Vector3d d = shape.rotation.transpose() * (job.eye.rotation * Eigen::Vector3d(n.x(), n.y(), 1));
        // Solves origin.z + s * d.z = face, the point where the corner's ray meets the plane of
        // the printed face in the shape's own frame.
        const double s = (face - origin.z()) / d.z();
        corners[i] = (origin + s * d).head<2>();
    }
    return corners;
}

bool on_print(const Scene& scene, const SurfaceHit& hit) {
    // The index test must come first, since a negative shape marks a miss and would index outside
    // the list.
    return hit.shape >= 0 && hit.printed_face && scene.shapes()[hit.shape].print;
}

}  // namespace

// The ink that covers each printed pixel's footprint (0 elsewhere). The footprints come first, so that
// each printed shape in the tile tests only the markers and circles that reach them.
void tile_ink(const RenderJob& job, const SurfaceHit* hits, int u0, int v0, int columns, int count, double* ink) {
    struct Region {
        int shape;
        double x0, y0, x1, y1;
    };
    struct Scratch {
        std::vector<Region> regions;
        std::array<Eigen::Vector2d, 4> footprints[kTilePixels];
        PrintNear near;
    };
    Scratch& scratch = per_thread<Scratch>();
    std::vector<Region>& regions = scratch.regions;
    std::array<Eigen::Vector2d, 4>* footprints = scratch.footprints;
    PrintNear& near = scratch.near;
    // The scratch can still hold an earlier tile's data, so the list is emptied here, and a
    // footprint is read only where this call wrote it.
    regions.clear();
    for (int i = 0; i < count; ++i) {
        ink[i] = 0;
        if (!on_print(job.scene, hits[i])) continue;
        // Pixels run row by row: with 16 columns, i = 37 is column u0 + 5, row v0 + 2.
        footprints[i] = footprint(job, job.scene.shapes()[hits[i].shape], u0 + i % columns, v0 + i / columns);
        auto region = std::find_if(regions.begin(), regions.end(), [&](const Region& r) { return r.shape == hits[i].shape; });
        // The inverted infinite box lets the first corner set all four bounds.
        if (region == regions.end())
            region = regions.insert(regions.end(), Region{hits[i].shape, INFINITY, INFINITY, -INFINITY, -INFINITY});
        for (const Eigen::Vector2d& c : footprints[i]) {
            region->x0 = std::min(region->x0, c.x());
            region->y0 = std::min(region->y0, c.y());
            region->x1 = std::max(region->x1, c.x());
            region->y1 = std::max(region->y1, c.y());
        }
    }
    for (const Region& region : regions) {
        const Print& print = *job.scene.shapes()[region.shape].print;
        print_near(print, region.x0, region.y0, region.x1, region.y1, near);
        if (near.empty()) continue;
        for (int i = 0; i < count; ++i)
            if (hits[i].shape == region.shape && on_print(job.scene, hits[i]))
                ink[i] = ink_coverage(print, near, footprints[i]);
    }
}

}  // namespace zemb
