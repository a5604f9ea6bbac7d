#include "world/tile_visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "world/intersect.h"

namespace zemb {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Shapes that `viewpoint` may see between itself and any of the points (whose frame coordinates are
// given); `points` with a non-positive depth are left out.
void occluder_candidates(const Viewpoint& viewpoint, const Eigen::Vector3d* local, int count, std::vector<int>& out) {
    out.clear();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY, z1 = 0;
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector3d& p = local[i];
        if (!(p.z() > 0)) continue;
        x0 = std::min(x0, p.x() / p.z());
        x1 = std::max(x1, p.x() / p.z());
        y0 = std::min(y0, p.y() / p.z());
        y1 = std::max(y1, p.y() / p.z());
        z1 = std::max(z1, p.z());
    }
    if (!(z1 > 0)) return;
    for (int s = 0; s < int(viewpoint.views.size()); ++s)
        if (viewpoint.views[s].z_min < z1 && viewpoint.views[s].reaches(x0, y0, x1, y1)) out.push_back(s);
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

void tile_visibility(const RenderJob& job, const SurfaceHit* hits, const double (*point)[kTilePixels], int count,
                     bool* lit, double* projector_column, bool* seen_by_partner, Eigen::Vector2d* partner_pixel) {
    struct Scratch {
        Eigen::Vector3d in_projector[kTilePixels], in_partner[kTilePixels];
        std::vector<int> occluders;
    };
    Scratch& scratch = per_thread<Scratch>();
    Eigen::Vector3d* in_projector = scratch.in_projector;
    Eigen::Vector3d* in_partner = scratch.in_partner;
    std::vector<int>& occluders = scratch.occluders;
    const Scene& scene = job.scene;

    // Which hits the projector lights, and where in its pattern.
    const ProjectorModel& projector = job.device.projector;
    for (int i = 0; i < count; ++i) {
        in_projector[i] = Eigen::Vector3d(0, 0, -1);
        if (hits[i].shape < 0) continue;
        const Eigen::Vector3d p = job.projector.pinhole.to_frame(hits[i].point);
        const double pu = projector.fx * p.x() / p.z() + projector.cx, pv = projector.fy * p.y() / p.z() + projector.cy;
        const bool facing = hits[i].normal.dot(job.projector.pinhole.centre - hits[i].point) > 0;
        if (p.z() > 0 && facing && pu >= 0 && pu <= projector.width && pv >= 0 && pv <= projector.height) {
            in_projector[i] = p;
            projector_column[i] = pu;
        }
    }
    occluder_candidates(job.projector, in_projector, count, occluders);
    for (int i = 0; i < count; ++i) lit[i] = in_projector[i].z() > 0;
    primitive_shadows(scene, job.projector, occluders, hits, point, count, lit);
    mesh_shadows(scene, occluders, hits, count, job.projector.pinhole.centre, lit);

    // An X2 measures only what its partner camera sees as well.
    if (job.partner) {
        const CameraModel& other = *job.partner_camera;
        for (int i = 0; i < count; ++i) {
            in_partner[i] = Eigen::Vector3d(0, 0, -1);
            partner_pixel[i] = Eigen::Vector2d(kNaN, kNaN);
            if (!lit[i]) continue;
            const Eigen::Vector3d p = job.partner->pinhole.to_frame(hits[i].point);
            if (!(p.z() > 0) || hits[i].normal.dot(job.partner->pinhole.centre - hits[i].point) <= 0) continue;
            const Eigen::Vector2d pixel = project(other, p);
            if (pixel.x() < -0.5 || pixel.y() < -0.5 || pixel.x() > other.width - 0.5 || pixel.y() > other.height - 0.5)
                continue;
            in_partner[i] = p;
            partner_pixel[i] = pixel;
        }
        occluder_candidates(*job.partner, in_partner, count, occluders);
        for (int i = 0; i < count; ++i) seen_by_partner[i] = in_partner[i].z() > 0;
        primitive_shadows(scene, *job.partner, occluders, hits, point, count, seen_by_partner);
        mesh_shadows(scene, occluders, hits, count, job.partner->pinhole.centre, seen_by_partner);
    }

}

}  // namespace zemb
