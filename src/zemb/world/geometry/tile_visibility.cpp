#include "world/geometry/tile_visibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "world/geometry/intersect.h"
#include "world/render/lane_code.h"

namespace zemb {

namespace {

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

// Where a pinhole's frame (rotation `m` from the world, centre `centre`) has lane i's hit: its offset from
// the centre in the world (w) and its coordinates in the frame (f).
inline void lane_in_frame(const Eigen::Matrix3d& m, const Eigen::Vector3d& centre, const double (*point)[kTilePixels],
                          int i, double w[3], double f[3]) {
    w[0] = point[0][i] - centre.x();
    w[1] = point[1][i] - centre.y();
    w[2] = point[2][i] - centre.z();
    for (int r = 0; r < 3; ++r) f[r] = m(r, 0) * w[0] + m(r, 1) * w[1] + m(r, 2) * w[2];
}

// Whether lane i's hit faces a viewpoint at offset -w from it.
inline bool lane_faces(const double (*normal)[kTilePixels], int i, const double w[3]) {
    return -(normal[0][i] * w[0] + normal[1][i] * w[1] + normal[2][i] * w[2]) > 0;
}

// The lane loops below read the models from copies of their own and combine their tests without short
// cuts; their outputs are marked as not aliasing anything, since otherwise the checks the compiler would
// need before vectorising exceed what it is willing to make.

// The projector's view of the hits (`found`): where each lies in its frame, and its column there. A hit
// it cannot light (behind it, facing away, outside its picture) gets z = -1.
ZEMB_LANE_LOOPS void projector_view(const Pinhole& pinhole, const ProjectorModel& projector,
                                    const double (*point)[kTilePixels], const double (*normal)[kTilePixels],
                                    const LaneFlag* found, int n, LanesSeen& seen, double* column) {
    const Eigen::Matrix3d m = pinhole.rotation.transpose();
    const Eigen::Vector3d centre = pinhole.centre;
    const double fx = projector.fx, fy = projector.fy, u0 = projector.cx, v0 = projector.cy;
    const double width = projector.width, height = projector.height;
    for (int i = 0; i < n; ++i) {
        double w[3], f[3];
        lane_in_frame(m, centre, point, i, w, f);
        const double x = f[0], y = f[1], z = f[2];
        const double pu = fx * x / z + u0, pv = fy * y / z + v0;
        const bool lights = (found[i] != 0) & (z > 0) & lane_faces(normal, i, w) & (pu >= 0) & (pu <= width) & (pv >= 0) &
                            (pv <= height);
        seen.x[i] = x / z;
        seen.y[i] = y / z;
        seen.z[i] = lights ? z : -1.0;
        column[i] = pu;
    }
}

// Clears `clear[i]` where a candidate shape other than the hit's own (convex and facing the viewpoint,
// so it cannot block) lies on the segment from the hit to the viewpoint's centre.
void primitive_shadows(const Scene& scene, const Viewpoint& viewpoint, const std::vector<int>& candidates,
                       const int* shape_hit, const double (*point)[kTilePixels], int count, bool* clear) {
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
            const bool tested = clear[i] && shape_hit[i] != s;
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
void mesh_shadows(const Scene& scene, const std::vector<int>& candidates, const double (*point)[kTilePixels], int count,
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
        from[lanes] = Eigen::Vector3d(point[0][i], point[1][i], point[2][i]);
        active[lanes] = true;
        lane_pixel[lanes++] = i;
        if (lanes == 16) flush();
    }
    if (lanes) flush();
}

}  // namespace

void tile_visibility(const RenderJob& job, const int* shape, const double (*point)[kTilePixels],
                     const double (*normal)[kTilePixels], int count, bool* lit, double* projector_column) {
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
    for (int i = 0; i < count; ++i) scratch.found[i] = shape[i] >= 0;
    projector_view(job.projector.pinhole, job.device.projector, point, normal, scratch.found, count, seen,
                   projector_column);
    occluder_candidates(job.projector, seen, count, occluders);
    for (int i = 0; i < count; ++i) lit[i] = seen.z[i] > 0;
    primitive_shadows(scene, job.projector, occluders, shape, point, count, lit);
    mesh_shadows(scene, occluders, point, count, job.projector.pinhole.centre, lit);
}

}  // namespace zemb
