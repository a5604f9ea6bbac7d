/*
 * Casts a batch of eye rays at a scene and records, lane by lane, the nearest hit and, on request,
 * its surface point and normal. shapes_reaching first picks the shapes worth testing and says
 * whether meshes are among them; trace takes both answers. trace tests the non-mesh shapes first,
 * then sends the rays to the mesh accelerator in packets of 16, starting from the depths already
 * found. block_order supplies an optional lane order that puts neighbouring pixels in the same
 * packet.
 */
#include "world/geometry/tile_trace.h"

#include <array>

#include <Eigen/Dense>

#include "world/render/lane_code.h"
#include "world/scene/scene.h"

namespace zemb {

namespace {

// The hits' world points by coordinate: along each lane's ray (x, y, 1) of the eye at its depth t, the
// eye's rotation applied first as the scalar code does; where a lane has no hit, a point one unit in
// front of the eye.
ZEMB_LANE_LOOPS void hit_points(const Pinhole& eye, const double* x, const double* y, const double* t, const int* shape,
                                int n, double (*__restrict point)[kTilePixels]) {
    // The eye's centre plus its forward axis, the same point as ray (0, 0, 1) at depth 1.
    const Eigen::Vector3d nowhere = eye.centre + eye.rotation.col(2);
    for (int c = 0; c < 3; ++c) {
        const double r0 = eye.rotation(c, 0), r1 = eye.rotation(c, 1), r2 = eye.rotation(c, 2);
        const double origin = eye.centre[c], none = nowhere[c];
        double* out = point[c];
        for (int i = 0; i < n; ++i) out[i] = shape[i] >= 0 ? origin + t[i] * (r0 * x[i] + r1 * y[i] + r2) : none;
    }
}

}  // namespace

// `bounds` holds the two lower limits, then the two upper ones, and `margin` widens it on all
// sides. Meshes are reported only through the return value, since the accelerator tests them
// together. eye_views and the scene's shapes must share one indexing.
bool shapes_reaching(const RenderJob& job, const double* bounds, double margin, std::vector<int>& candidates) {
    candidates.clear();
    bool meshes = false;
    for (int s = 0; s < int(job.eye_views.size()); ++s) {
        if (!job.eye_views[s].reaches(bounds[0] - margin, bounds[1] - margin, bounds[2] + margin, bounds[3] + margin))
            continue;
        if (job.scene.shapes()[s].kind == ShapeKind::Mesh) meshes = true;
        else candidates.push_back(s);
    }
    return meshes;
}

// The caller sets r.x and r.y for `count` lanes beforehand. `order` may be null, which takes the
// lanes in sequence; otherwise it must list `count` lane indices.
void trace(const RenderJob& job, const std::vector<int>& candidates, bool meshes, const int* order, int count,
           TracedLanes& r, bool surfaces) {
    const Scene& scene = job.scene;
    for (int i = 0; i < count; ++i) {
        // Infinite depth and shape -1 mean no hit yet, and remain so for a ray that meets nothing.
        r.t[i] = INFINITY;
        r.shape[i] = -1;
    }
    for (int s : candidates) {
        const ShapeView& view = job.eye_views[s];
        fan_rays(view.to_local, view.centre_local, r.x, r.y, count, r.lanes);
        nearest_hits(scene.shapes()[s], s, r.lanes, count, 0.0, r.t, r.shape, r.face);
    }
    const Eigen::Vector3d facing = -job.eye.rotation.col(2);
    // Must come before the loop below, which copies its hit points from r.point.
    if (surfaces) hit_points(job.eye, r.x, r.y, r.t, r.shape, count, r.point);
    for (int i = 0; surfaces && i < count; ++i) {
        SurfaceHit& hit = r.hits[i];
        hit.shape = r.shape[i];
        hit.t = r.t[i];
        hit.printed_face = false;
        if (hit.shape < 0) {
            for (int c = 0; c < 3; ++c) r.normal[c][i] = facing[c];
            continue;
        }
        const Shape& shape = scene.shapes()[hit.shape];
        const ShapeView& view = job.eye_views[hit.shape];
        hit.point = Eigen::Vector3d(r.point[0][i], r.point[1][i], r.point[2][i]);
        // The normal is found in the shape's local frame, then rotated into the world.
        hit.normal = shape.rotation * hit_normal(shape, r.face[i], view.to_local, view.centre_local,
                                                 Eigen::Vector3d(r.x[i], r.y[i], 1), hit.t, hit.printed_face);
        for (int c = 0; c < 3; ++c) r.normal[c][i] = hit.normal[c];
    }
    // The last packet may be partly filled: 20 rays make two packets, the second with 4 active
    // lanes.
    for (int first = 0; meshes && first < count; first += 16) {
        Eigen::Vector3d directions[16], normals[16];
        bool active[16];
        double t[16];
        int shape[16];
        for (int l = 0; l < 16; ++l) {
            active[l] = first + l < count;
            if (!active[l]) continue;
            const int i = order ? order[first + l] : first + l;
            directions[l] = job.eye.rotation * Eigen::Vector3d(r.x[i], r.y[i], 1);
            // Starting from the depth already found lets a mesh win only where it is nearer. The
            // directions are not normalised, so t has the same unit as in hit_points.
            t[l] = r.t[i];
            shape[l] = -1;
        }
        scene.meshes()->intersect(job.eye.centre, directions, active, t, shape, normals);
        for (int l = 0; l < 16; ++l) {
            // Shape still -1 means no mesh was nearer, and the earlier result stands.
            if (!active[l] || shape[l] < 0) continue;
            const int i = order ? order[first + l] : first + l;
            r.shape[i] = shape[l];
            r.t[i] = t[l];
            if (!surfaces) continue;
            SurfaceHit& hit = r.hits[i];
            hit.shape = shape[l];
            hit.t = t[l];
            hit.normal = normals[l];
            hit.printed_face = false;
            hit.point = job.eye.centre + t[l] * directions[l];
            for (int c = 0; c < 3; ++c) {
                r.point[c][i] = hit.point[c];
                r.normal[c][i] = hit.normal[c];
            }
        }
    }
}

const int* block_order(int columns, int rows) {
    int* order = per_thread<std::array<int, kTilePixels>>().data();
    int n = 0;
    // Goes through blocks of 4 by 4 pixels from left to right, covering rows 0 to 3 only, so
    // `rows` must not exceed 4. With 6 columns and 4 rows the first block gives 0, 1, 2, 3, 6, 7
    // and so on, and the second, cut to two columns, gives 4, 5, 10, 11, 16, 17, 22, 23.
    for (int bu = 0; bu < columns; bu += 4)
        for (int l = 0; l < 16; ++l) {
            const int u = bu + l % 4, v = l / 4;
            if (u < columns && v < rows) order[n++] = v * columns + u;
        }
    return order;
}

}  // namespace zemb
