// One exposure of one camera, tile by tile (world/lens.h: 4 rows x 64 columns). Per tile: primary rays
// against the shapes whose projected bounds reach the tile; rays from each hit to the projector (and to
// the partner camera of an X2) against the shapes whose bounds, seen from there, reach the tile's hits;
// then the ink of prints (world/tile_ink.h) and the shading and outputs (world/tile_shade.h).
// docs/virtual.md gives the model.
#include "world/render.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "core/errors.h"
#include "world/intersect.h"
#include "world/lane_code.h"
#include "world/lens.h"
#include "world/render_job.h"
#include "world/render_pool.h"
#include "world/scene.h"
#include "world/tile_ink.h"
#include "world/tile_shade.h"
#include "world/tile_visibility.h"

namespace zemb {

namespace {

// Projects the eight corners of each shape's bounding box onto the plane z = 1 of the pinhole's
// frame and keeps the rectangle around them. A box is convex, so while all its corners lie in
// front, the rectangle holds whatever the shape can show. The list has one entry per shape in the
// scene's order, and render_tile() relies on that: one index serves both the views and
// scene.shapes().
std::vector<ShapeView> views_of(const Scene& scene, const Pinhole& pinhole) {
    std::vector<ShapeView> views;
    for (const Shape& shape : scene.shapes()) {
        // An inverted, empty rectangle, so the first corner sets all four sides.
        ShapeView v{INFINITY, INFINITY, -INFINITY, -INFINITY, INFINITY, {}, {}};
        for (int corner = 0; corner < 8; ++corner) {
            const Eigen::Vector3d p = pinhole.to_frame(shape.bounds.corner(Eigen::AlignedBox3d::CornerType(corner)));
            v.z_min = std::min(v.z_min, p.z());
            if (p.z() <= 1e-9) {  // partly behind the pinhole: it may appear anywhere
                // Dividing by a z near or below zero would flip or blow up the projection, so the
                // rectangle becomes the whole plane and no tile can rule the shape out.
                v.x0 = v.y0 = v.z_min = -INFINITY;
                v.x1 = v.y1 = INFINITY;
                break;
            }
            v.x0 = std::min(v.x0, p.x() / p.z());
            v.x1 = std::max(v.x1, p.x() / p.z());
            v.y0 = std::min(v.y0, p.y() / p.z());
            v.y1 = std::max(v.y1, p.y() / p.z());
        }
        // Pinhole frame to world, then world to shape; the transpose serves as the inverse because
        // the shape's rotation is orthonormal.
        v.to_local = shape.rotation.transpose() * pinhole.rotation;
        v.centre_local = shape.rotation.transpose() * (pinhole.centre - shape.origin);
        views.push_back(v);
    }
    return views;
}

// The hits' world points by coordinate: along each lane's ray (x, y, 1) of the eye at its depth t, the
// eye's rotation applied first as the scalar code does; where a lane has no hit, a point one unit in
// front of the eye.
ZEMB_LANE_LOOPS void hit_points(const Pinhole& eye, const double* x, const double* y, const double* t, const int* shape,
                                int n, double (*__restrict point)[kTilePixels]) {
    // Keeps the lanes without a hit finite, so later loops can run over every lane.
    const Eigen::Vector3d nowhere = eye.centre + eye.rotation.col(2);
    for (int c = 0; c < 3; ++c) {
        const double r0 = eye.rotation(c, 0), r1 = eye.rotation(c, 1), r2 = eye.rotation(c, 2);
        const double origin = eye.centre[c], none = nowhere[c];
        double* out = point[c];
        // A lane without a hit has t infinite, and infinity times a zero component is NaN, so its
        // product must not be taken over.
        for (int i = 0; i < n; ++i) out[i] = shape[i] >= 0 ? origin + t[i] * (r0 * x[i] + r1 * y[i] + r2) : none;
    }
}

// Finds the nearest hit of each pixel, first on the analytic shapes and then on the meshes, which
// must beat the depth found so far. Visibility, ink and shading follow in that order, since each
// needs the results before it. Pixels are packed row by row, so pixel (u, v) is lane (v - v0) *
// columns + (u - u0) in each array.
void render_tile(const RenderJob& job, int tile) {
    const RayTable& rays = *job.rays;
    // Tiles are numbered row by row: with 20 tiles across, tile 43 has tx = 3 and ty = 2, so it
    // starts at column 192 and row 8.
    const int tx = tile % rays.tiles_x, ty = tile / rays.tiles_x;
    const int u0 = tx * kTileColumns, v0 = ty * kTileRows;
    // Tiles at the right and lower edges are cut off at the sensor, so a tile may hold fewer than
    // kTilePixels pixels.
    const int u1 = std::min(rays.width, u0 + kTileColumns), v1 = std::min(rays.height, v0 + kTileRows);
    const double* bounds = &rays.tile_bounds[std::size_t(tile) * 4];
    const Scene& scene = job.scene;

    std::vector<int>& candidates = per_thread<std::vector<int>>();
    // The vector is the thread's own and still holds the previous tile's shapes.
    candidates.clear();
    bool meshes_reach = false;
    for (int s = 0; s < int(job.eye_views.size()); ++s) {
        if (!job.eye_views[s].reaches(bounds[0], bounds[1], bounds[2], bounds[3])) continue;
        // Meshes are only noted here, as one call further down traces them all together.
        if (scene.shapes()[s].kind == ShapeKind::Mesh) meshes_reach = true;
        else candidates.push_back(s);
    }

    // Working memory kept by the thread from tile to tile: whatever a step reads must have been
    // written for this tile first.
    struct Scratch {
        SurfaceHit hits[kTilePixels];
        bool lit[kTilePixels], seen_by_partner[kTilePixels];
        double projector_column[kTilePixels];
        double ink[kTilePixels];
        LaneRays lanes;
        alignas(64) double x[kTilePixels], y[kTilePixels], t[kTilePixels];
        alignas(64) double point[3][kTilePixels], normal[3][kTilePixels], partner_pixel[2][kTilePixels];
        int shape[kTilePixels], face[kTilePixels];
    };
    Scratch& scratch = per_thread<Scratch>();
    double* projector_column = scratch.projector_column;
    SurfaceHit* hits = scratch.hits;
    bool* lit = scratch.lit;
    bool* seen_by_partner = scratch.seen_by_partner;

    // Primary rays: each candidate shape against all rays of the tile, then the nearest hit's normal.
    const int columns = u1 - u0;
    int count = 0;
    for (int v = v0; v < v1; ++v)
        for (int u = u0; u < u1; ++u, ++count) {
            const double* xy = &rays.xy[(std::size_t(v) * rays.width + u) * 2];
            scratch.x[count] = xy[0];
            scratch.y[count] = xy[1];
            // An infinite depth and shape -1 mean no hit yet. Both carry over from one candidate
            // to the next, so the nearest hit is left at the end.
            scratch.t[count] = INFINITY;
            scratch.shape[count] = -1;
        }
    LaneRays& lanes = scratch.lanes;
    for (int s : candidates) {
        const ShapeView& view = job.eye_views[s];
        // The rays go into the shape's frame rather than the shape into the camera's. Their
        // directions are (x, y, 1), not normalised, and a rotation keeps lengths, so t means the
        // same for every shape: the depth along the camera's axis. With x = 0.3, y = 0.4 and t =
        // 500 the point is (150, 200, 500) in the camera's frame.
        fan_rays(view.to_local, view.centre_local, scratch.x, scratch.y, count, lanes);
        nearest_hits(scene.shapes()[s], s, lanes, count, 0.0, scratch.t, scratch.shape, scratch.face);
    }
    // The hits, also by coordinate for the loops over lanes; where there is none, a point one unit in
    // front of the camera, facing it.
    hit_points(job.eye, scratch.x, scratch.y, scratch.t, scratch.shape, count, scratch.point);
    const Eigen::Vector3d facing = -job.eye.rotation.col(2);
    auto keep = [&](int i, const Eigen::Vector3d& point, const Eigen::Vector3d& normal) {
        for (int c = 0; c < 3; ++c) {
            scratch.point[c][i] = point[c];
            scratch.normal[c][i] = normal[c];
        }
    };
    for (int i = 0; i < count; ++i) {
        SurfaceHit& hit = hits[i];
        hit.shape = scratch.shape[i];
        hit.t = scratch.t[i];
        // Without a hit only shape and t of the SurfaceHit are fresh; its other fields may date
        // from an earlier tile, so shape has to be tested before they are read.
        if (hit.shape < 0) {
            for (int c = 0; c < 3; ++c) scratch.normal[c][i] = facing[c];
            continue;
        }
        const Shape& shape = scene.shapes()[hit.shape];
        const ShapeView& view = job.eye_views[hit.shape];
        hit.point = Eigen::Vector3d(scratch.point[0][i], scratch.point[1][i], scratch.point[2][i]);
        // The normal is worked out in the shape's frame and then turned into the world's.
        hit.normal = shape.rotation * hit_normal(shape, scratch.face[i], view.to_local, view.centre_local,
                                                 Eigen::Vector3d(scratch.x[i], scratch.y[i], 1), hit.t, hit.printed_face);
        for (int c = 0; c < 3; ++c) scratch.normal[c][i] = hit.normal[c];
    }

    // Meshes, through Embree in packets of 4 x 4 pixels.
    for (int bu = u0; meshes_reach && bu < u1; bu += 4) {
        Eigen::Vector3d directions[16], normals[16];
        bool active[16];
        double t[16];
        int shape[16];
        for (int l = 0; l < 16; ++l) {
            // Lane 6, for example, is column bu + 2, row v0 + 1; four lanes down cover the full
            // height of a tile.
            const int u = bu + l % 4, v = v0 + l / 4;
            // A packet may hang over the edge of a cut-off tile; its lanes there stay inactive and
            // their rays are never filled in.
            active[l] = u < u1 && v < v1;
            const int i = (v - v0) * columns + (u - u0);
            if (!active[l]) continue;
            const double* xy = &rays.xy[(std::size_t(v) * rays.width + u) * 2];
            // Left unnormalised like the rays above, so that t can be compared with the depths
            // already found.
            directions[l] = job.eye.rotation * Eigen::Vector3d(xy[0], xy[1], 1);
            // The depth found so far is the ray's limit: a mesh behind an analytic shape leaves
            // shape[l] at -1 and the earlier hit stands.
            t[l] = hits[i].t;
            shape[l] = -1;
        }
        scene.meshes()->intersect(job.eye.centre, directions, active, t, shape, normals);
        for (int l = 0; l < 16; ++l) {
            if (!active[l] || shape[l] < 0) continue;
            const int i = (v0 + l / 4 - v0) * columns + (bu + l % 4 - u0);
            SurfaceHit& hit = hits[i];
            // Both copies of the hit have to change together: visibility reads the lane arrays,
            // the ink step reads hits. The depth goes on in hit.t alone.
            hit.shape = scratch.shape[i] = shape[l];
            hit.t = t[l];
            hit.normal = normals[l];
            // The mesh may have replaced a hit on a printed face, whose flag would otherwise
            // remain.
            hit.printed_face = false;
            hit.point = job.eye.centre + t[l] * directions[l];
            keep(i, hit.point, hit.normal);
        }
    }

    // Runs only after the meshes, because its rays start from the final points.
    tile_visibility(job, scratch.shape, scratch.point, scratch.normal, count, lit, projector_column, seen_by_partner,
                    scratch.partner_pixel);

    tile_ink(job, tile, hits, u0, v0, columns, count, scratch.ink);
    shade_tile(job, tile,
               TileSight{u0, v0, u1, v1, count, hits, scratch.point, scratch.normal, lit, projector_column,
                         seen_by_partner, scratch.partner_pixel, scratch.ink});
}

// The camera is looked up first, since the size test reads its model.
bool check(const char* op, const VirtualDevice& device, Zemb::CameraID camera, const RenderSettings& s,
           const RenderTargets& t) {
    const CameraModel* model = device.camera(camera);
    if (!model) return fail(Zemb::Error_InvalidArgument, op, "the device has no such camera");
    if (t.width != model->width || t.height != model->height)
        return fail(Zemb::Error_InvalidArgument, op, "the buffers are not of the camera's sensor size");
    if (t.image && t.image_channels != 1 && t.image_channels != 3)
        return fail(Zemb::Error_InvalidArgument, op, "an image has 1 or 3 channels");
    // Written as a negated comparison so that NaN is refused too; the same holds for scan_times,
    // gamma and the noise factor.
    if (!(s.exposure_time > 0)) return fail(Zemb::Error_InvalidArgument, op, "the exposure time must be positive");
    if (!(s.scan_times >= 1)) return fail(Zemb::Error_InvalidArgument, op, "scan_times must be at least 1");
    if (!(s.gamma > 0) || !std::isfinite(s.gain) || !(s.noise_factor >= 0))
        return fail(Zemb::Error_InvalidArgument, op, "gamma must be positive, gain finite, the noise factor not negative");
    if (s.projector_brightness < 0 || s.projector_brightness > 255)
        return fail(Zemb::Error_InvalidArgument, op, "the projector brightness must lie in 0..255");
    if (s.partner != Zemb::CameraID_NONE && (s.partner == camera || !device.camera(s.partner)))
        return fail(Zemb::Error_InvalidArgument, op, "the partner must be another camera of the device");
    return true;
}

}  // namespace

bool render(const char* op, const Scene& scene, const VirtualDevice& device, const Eigen::Matrix4d& device_pose_in_world,
            Zemb::CameraID camera, const RenderSettings& settings, std::uint64_t seed, RenderTargets& targets) {
    return render_exposure(op, scene, device, device_pose_in_world, camera, settings, seed, noise_enabled(), targets);
}

// Gathers all that the tiles share into one job, then renders them. A refused argument returns
// false before any target is touched.
bool render_exposure(const char* op, const Scene& scene, const VirtualDevice& device,
                     const Eigen::Matrix4d& device_pose_in_world, Zemb::CameraID camera,
                     const RenderSettings& settings, std::uint64_t seed, bool noisy, RenderTargets& targets) {
    if (!check(op, device, camera, settings, targets)) return false;
    // check() has already refused a camera the device lacks, so the pointer is not null.
    const CameraModel& model = *device.camera(camera);
    RenderJob job{scene,
            device,
            model,
            settings,
            targets,
            seed,
            noisy,
            ray_table(model),
            Pinhole(device_pose_in_world * model.pose_in_left),
            {},
            Viewpoint{Pinhole(device_pose_in_world * device.projector.pose_in_left), {}},
            std::nullopt,
            nullptr,
            Radiometry(device, settings),
            PatternSet(device.projector.width),
            0, 0, model.width, model.height};
    // The views need the pinholes built with the job, so they are filled in afterwards.
    job.eye_views = views_of(scene, job.eye);
    job.projector.views = views_of(scene, job.projector.pinhole);
    if (settings.partner != Zemb::CameraID_NONE) {
        job.partner_camera = device.camera(settings.partner);
        job.partner = Viewpoint{Pinhole(device_pose_in_world * job.partner_camera->pose_in_left), {}};
        job.partner->views = views_of(scene, job.partner->pinhole);
    }
    const Zemb::ROI& roi = settings.roi;
    // A region without width or height means the whole sensor. Others are clipped to it: x = -10
    // with width 100 gives columns 0 to 90, the end excluded.
    if (roi.width > 0 && roi.height > 0) {
        job.roi_x0 = std::max(0, roi.x);
        job.roi_y0 = std::max(0, roi.y);
        job.roi_x1 = std::min(model.width, roi.x + roi.width);
        job.roi_y1 = std::min(model.height, roi.y + roi.height);
    }
    // An output that is not wanted is treated like one the caller never supplied.
    if (!settings.want_image) job.targets.image = nullptr;
    if (!settings.want_patterns) job.targets.patterns = nullptr;
    if (job.targets.patterns) {
        // Reuses the caller's pictures when they have the size already.
        job.targets.patterns->resize(job.patterns.count());
        // Sized before the tiles start, as a resize while they write could move the pixels.
        for (auto& picture : *job.targets.patterns) picture.resize(std::size_t(model.width) * model.height);
    }
    if (!settings.want_points) {
        job.targets.points = job.targets.depth = job.targets.confidence = job.targets.normals = nullptr;
        job.targets.correspondence = nullptr;
    }
    // Holds the job by reference, and the job lives in this call, so run_tiles() must not return
    // before the last tile is done.
    const std::function<void(int)> work = [&job](int tile) { render_tile(job, tile); };
    run_tiles(job.rays->tiles_x * job.rays->tiles_y, work);
    return true;
}

}  // namespace zemb
