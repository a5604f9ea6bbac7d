#include "world/tile_visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "world/intersect.h"
#include "world/lane_code.h"

namespace zemb {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where a viewpoint sees the hits of a tile: each in its frame as (x / z, y / z, z), z <= 0 for a hit it
// cannot see.
struct LanesSeen {
    alignas(64) double x[kTilePixels], y[kTilePixels], z[kTilePixels];
};

// Shapes that `viewpoint` may see between itself and any of the points it sees.
void occluder_candidates(const Viewpoint& viewpoint, const LanesSeen& seen, int count, std::vector<int>& out) {
    out.clear();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY, z1 = 0;
    for (int i = 0; i < count; ++i) {
        if (!(seen.z[i] > 0)) continue;
        x0 = std::min(x0, seen.x[i]);
        x1 = std::max(x1, seen.x[i]);
        y0 = std::min(y0, seen.y[i]);
        y1 = std::max(y1, seen.y[i]);
        z1 = std::max(z1, seen.z[i]);
    }
    if (!(z1 > 0)) return;
    for (int s = 0; s < int(viewpoint.views.size()); ++s)
        if (viewpoint.views[s].z_min < z1 && viewpoint.views[s].reaches(x0, y0, x1, y1)) out.push_back(s);
}

// The projector's view of the hits (`found`): where each lies in its frame, and its column there. A hit
// it cannot light (behind it, facing away, outside its picture) gets z = -1.
ZEMB_LANE_LOOPS void projector_view(const Pinhole& pinhole, const ProjectorModel& projector,
                                    const double (*point)[kTilePixels], const double (*normal)[kTilePixels],
                                    const LaneFlag* found, int n, LanesSeen& seen, double* column) {
    const Eigen::Matrix3d m = pinhole.rotation.transpose();
    const double cx = pinhole.centre.x(), cy = pinhole.centre.y(), cz = pinhole.centre.z();
    const double fx = projector.fx, fy = projector.fy, u0 = projector.cx, v0 = projector.cy;
    const double width = projector.width, height = projector.height;
    for (int i = 0; i < n; ++i) {
        const double wx = point[0][i] - cx, wy = point[1][i] - cy, wz = point[2][i] - cz;
        const double x = m(0, 0) * wx + m(0, 1) * wy + m(0, 2) * wz;
        const double y = m(1, 0) * wx + m(1, 1) * wy + m(1, 2) * wz;
        const double z = m(2, 0) * wx + m(2, 1) * wy + m(2, 2) * wz;
        const double pu = fx * x / z + u0, pv = fy * y / z + v0;
        const double facing = -(normal[0][i] * wx + normal[1][i] * wy + normal[2][i] * wz);
        seen.x[i] = x / z;
        seen.y[i] = y / z;
        seen.z[i] = found[i] != 0 && z > 0 && facing > 0 && pu >= 0 && pu <= width && pv >= 0 && pv <= height ? z : -1.0;
        column[i] = pu;
    }
}

// Clears `clear[i]` where a candidate shape other than the hit's own (convex and facing the viewpoint,
// so it cannot block) lies on the segment from the hit to the viewpoint's centre.
void primitive_shadows(const Scene& scene, const Viewpoint& viewpoint, const std::vector<int>& candidates,
                       const SurfaceHit* hits, const double (*point)[kTilePixels], int count, bool* clear) {
    struct Segments {
        LaneRays lanes;
        alignas(64) double t[kTilePixels];
        int blocker[kTilePixels], face[kTilePixels];
    };
    Segments& segments = per_thread<Segments>();
    LaneRays& r = segments.lanes;
    double* t = segments.t;
    int* blocker = segments.blocker;
    int* face = segments.face;
    for (int s : candidates) {
        const Shape& shape = scene.shapes()[s];
        if (shape.kind == ShapeKind::Mesh) continue;  // mesh_shadows
        bool any = false;
        for (int i = 0; i < count; ++i) {
            const bool tested = clear[i] && hits[i].shape != s;
            any = any || tested;
            t[i] = tested ? 1.0 - 1e-9 : -INFINITY;  // a lane not tested cannot be hit
            blocker[i] = -1;
        }
        if (!any) continue;
        segment_rays(shape.rotation.transpose(), shape.origin, point, viewpoint.views[s].centre_local, count, r);
        nearest_hits(shape, s, r, count, 1e-9, t, blocker, face);
        for (int i = 0; i < count; ++i) clear[i] = clear[i] && blocker[i] < 0;
    }
}

// Clears `clear[i]` where a mesh lies between the hit and `centre`, 16 segments at a time, when any of
// the candidates is a mesh.
void mesh_shadows(const Scene& scene, const std::vector<int>& candidates, const SurfaceHit* hits, int count,
                  const Eigen::Vector3d& centre, bool* clear) {
    bool any = false;
    for (int s : candidates) any = any || scene.shapes()[s].kind == ShapeKind::Mesh;
    if (!any) return;
    Eigen::Vector3d from[16];
    bool active[16], blocked[16];
    int lane_pixel[16];
    int lanes = 0;
    auto flush = [&] {
        for (int l = lanes; l < 16; ++l) active[l] = false;
        scene.meshes()->occluded(from, centre, active, blocked);
        for (int l = 0; l < lanes; ++l)
            if (blocked[l]) clear[lane_pixel[l]] = false;
        lanes = 0;
    };
    for (int i = 0; i < count; ++i) {
        if (!clear[i]) continue;
        from[lanes] = hits[i].point;
        active[lanes] = true;
        lane_pixel[lanes++] = i;
        if (lanes == 16) flush();
    }
    if (lanes) flush();
}

}  // namespace

void tile_visibility(const RenderJob& job, const SurfaceHit* hits, const double (*point)[kTilePixels],
                     const double (*normal)[kTilePixels], int count,
                     bool* lit, double* projector_column, bool* seen_by_partner, Eigen::Vector2d* partner_pixel) {
    struct Scratch {
        LanesSeen seen;
        alignas(64) LaneFlag found[kTilePixels];
        std::vector<int> occluders;
    };
    Scratch& scratch = per_thread<Scratch>();
    LanesSeen& seen = scratch.seen;
    std::vector<int>& occluders = scratch.occluders;
    const Scene& scene = job.scene;

    // Which hits the projector lights, and where in its pattern.
    for (int i = 0; i < count; ++i) scratch.found[i] = hits[i].shape >= 0;
    projector_view(job.projector.pinhole, job.device.projector, point, normal, scratch.found, count, seen,
                   projector_column);
    occluder_candidates(job.projector, seen, count, occluders);
    for (int i = 0; i < count; ++i) lit[i] = seen.z[i] > 0;
    primitive_shadows(scene, job.projector, occluders, hits, point, count, lit);
    mesh_shadows(scene, occluders, hits, count, job.projector.pinhole.centre, lit);

    // An X2 measures only what its partner camera sees as well.
    if (job.partner) {
        const CameraModel& other = *job.partner_camera;
        for (int i = 0; i < count; ++i) {
            seen.z[i] = -1;
            partner_pixel[i] = Eigen::Vector2d(kNaN, kNaN);
            if (!lit[i]) continue;
            const Eigen::Vector3d p = job.partner->pinhole.to_frame(hits[i].point);
            if (!(p.z() > 0) || hits[i].normal.dot(job.partner->pinhole.centre - hits[i].point) <= 0) continue;
            const Eigen::Vector2d pixel = project(other, p);
            if (pixel.x() < -0.5 || pixel.y() < -0.5 || pixel.x() > other.width - 0.5 || pixel.y() > other.height - 0.5)
                continue;
            seen.x[i] = p.x() / p.z();
            seen.y[i] = p.y() / p.z();
            seen.z[i] = p.z();
            partner_pixel[i] = pixel;
        }
        occluder_candidates(*job.partner, seen, count, occluders);
        for (int i = 0; i < count; ++i) seen_by_partner[i] = seen.z[i] > 0;
        primitive_shadows(scene, *job.partner, occluders, hits, point, count, seen_by_partner);
        mesh_shadows(scene, occluders, hits, count, job.partner->pinhole.centre, seen_by_partner);
    }
}

}  // namespace zemb
