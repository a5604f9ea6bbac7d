// One exposure of one camera, tile by tile (world/lens.h: 4 rows x 64 columns). Per tile: primary rays
// against the shapes whose projected bounds reach the tile; rays from each hit to the projector (and to
// the partner camera of an X2) against the shapes whose bounds, seen from there, reach the tile's hits;
// then the ink of prints (world/tile_ink.h) and the shading and outputs (world/tile_shade.h).
// docs/virtual.md gives the model.
#include "world/render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "core/errors.h"
#include "world/intersect.h"
#include "world/lens.h"
#include "world/render_job.h"
#include "world/render_pool.h"
#include "world/scene.h"
#include "world/tile_ink.h"
#include "world/tile_shade.h"

namespace zemb {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<ShapeView> views_of(const Scene& scene, const Pinhole& pinhole) {
    std::vector<ShapeView> views;
    for (const Shape& shape : scene.shapes()) {
        ShapeView v{INFINITY, INFINITY, -INFINITY, -INFINITY, INFINITY, {}, {}};
        for (int corner = 0; corner < 8; ++corner) {
            const Eigen::Vector3d p = pinhole.to_frame(shape.bounds.corner(Eigen::AlignedBox3d::CornerType(corner)));
            v.z_min = std::min(v.z_min, p.z());
            if (p.z() <= 1e-9) {  // partly behind the pinhole: it may appear anywhere
                v.x0 = v.y0 = v.z_min = -INFINITY;
                v.x1 = v.y1 = INFINITY;
                break;
            }
            v.x0 = std::min(v.x0, p.x() / p.z());
            v.x1 = std::max(v.x1, p.x() / p.z());
            v.y0 = std::min(v.y0, p.y() / p.z());
            v.y1 = std::max(v.y1, p.y() / p.z());
        }
        v.to_local = shape.rotation.transpose() * pinhole.rotation;
        v.centre_local = shape.rotation.transpose() * (pinhole.centre - shape.origin);
        views.push_back(v);
    }
    return views;
}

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
                       const SurfaceHit* hits, int count, bool* clear) {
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
        const Eigen::Matrix3d to_local = shape.rotation.transpose();
        const Eigen::Vector3d centre = viewpoint.views[s].centre_local;
        bool any = false;
        for (int i = 0; i < count; ++i) {
            const bool tested = clear[i] && hits[i].shape != s;
            any = any || tested;
            const Eigen::Vector3d from = to_local * (hits[i].point - shape.origin);
            r.ox[i] = from.x();
            r.oy[i] = from.y();
            r.oz[i] = from.z();
            r.dx[i] = centre.x() - from.x();
            r.dy[i] = centre.y() - from.y();
            r.dz[i] = centre.z() - from.z();
            t[i] = tested ? 1.0 - 1e-9 : -INFINITY;  // a lane not tested cannot be hit
            blocker[i] = -1;
        }
        if (!any) continue;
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

void render_tile(const RenderJob& job, int tile) {
    const RayTable& rays = *job.rays;
    const int tx = tile % rays.tiles_x, ty = tile / rays.tiles_x;
    const int u0 = tx * kTileColumns, v0 = ty * kTileRows;
    const int u1 = std::min(rays.width, u0 + kTileColumns), v1 = std::min(rays.height, v0 + kTileRows);
    const double* bounds = &rays.tile_bounds[std::size_t(tile) * 4];
    const Scene& scene = job.scene;

    struct Candidates {
        std::vector<int> shapes, occluders;
    };
    Candidates& lists = per_thread<Candidates>();
    std::vector<int>& candidates = lists.shapes;
    std::vector<int>& occluders = lists.occluders;
    candidates.clear();
    bool meshes_reach = false;
    for (int s = 0; s < int(job.eye_views.size()); ++s) {
        if (!job.eye_views[s].reaches(bounds[0], bounds[1], bounds[2], bounds[3])) continue;
        if (scene.shapes()[s].kind == ShapeKind::Mesh) meshes_reach = true;
        else candidates.push_back(s);
    }

    struct Scratch {
        SurfaceHit hits[kTilePixels];
        Eigen::Vector3d in_projector[kTilePixels], in_partner[kTilePixels];
        Eigen::Vector2d partner_pixel[kTilePixels];
        bool lit[kTilePixels], seen_by_partner[kTilePixels];
        double projector_column[kTilePixels];
        double ink[kTilePixels];
        LaneRays lanes;
        alignas(64) double x[kTilePixels], y[kTilePixels], t[kTilePixels];
        int shape[kTilePixels], face[kTilePixels];
    };
    Scratch& scratch = per_thread<Scratch>();
    double* projector_column = scratch.projector_column;
    SurfaceHit* hits = scratch.hits;
    Eigen::Vector3d* in_projector = scratch.in_projector;
    Eigen::Vector3d* in_partner = scratch.in_partner;
    Eigen::Vector2d* partner_pixel = scratch.partner_pixel;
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
            scratch.t[count] = INFINITY;
            scratch.shape[count] = -1;
        }
    LaneRays& lanes = scratch.lanes;
    for (int s : candidates) {
        const ShapeView& view = job.eye_views[s];
        const Eigen::Matrix3d& m = view.to_local;
        for (int i = 0; i < count; ++i) {
            lanes.ox[i] = view.centre_local.x();
            lanes.oy[i] = view.centre_local.y();
            lanes.oz[i] = view.centre_local.z();
            lanes.dx[i] = m(0, 0) * scratch.x[i] + m(0, 1) * scratch.y[i] + m(0, 2);
            lanes.dy[i] = m(1, 0) * scratch.x[i] + m(1, 1) * scratch.y[i] + m(1, 2);
            lanes.dz[i] = m(2, 0) * scratch.x[i] + m(2, 1) * scratch.y[i] + m(2, 2);
        }
        nearest_hits(scene.shapes()[s], s, lanes, count, 0.0, scratch.t, scratch.shape, scratch.face);
    }
    for (int i = 0; i < count; ++i) {
        SurfaceHit& hit = hits[i];
        hit.shape = scratch.shape[i];
        hit.t = scratch.t[i];
        if (hit.shape < 0) continue;
        const Shape& shape = scene.shapes()[hit.shape];
        const ShapeView& view = job.eye_views[hit.shape];
        const Eigen::Vector3d ray(scratch.x[i], scratch.y[i], 1);
        const Eigen::Vector3d direction = view.to_local * ray;
        hit.normal = shape.rotation * hit_normal(shape, scratch.face[i], view.centre_local + hit.t * direction,
                                                 direction, hit.printed_face);
        hit.point = job.eye.centre + hit.t * (job.eye.rotation * ray);
    }

    // Meshes, through Embree in packets of 4 x 4 pixels.
    for (int bu = u0; meshes_reach && bu < u1; bu += 4) {
        Eigen::Vector3d directions[16], normals[16];
        bool active[16];
        double t[16];
        int shape[16];
        for (int l = 0; l < 16; ++l) {
            const int u = bu + l % 4, v = v0 + l / 4;
            active[l] = u < u1 && v < v1;
            const int i = (v - v0) * columns + (u - u0);
            if (!active[l]) continue;
            const double* xy = &rays.xy[(std::size_t(v) * rays.width + u) * 2];
            directions[l] = job.eye.rotation * Eigen::Vector3d(xy[0], xy[1], 1);
            t[l] = hits[i].t;
            shape[l] = -1;
        }
        scene.meshes()->intersect(job.eye.centre, directions, active, t, shape, normals);
        for (int l = 0; l < 16; ++l) {
            if (!active[l] || shape[l] < 0) continue;
            SurfaceHit& hit = hits[(v0 + l / 4 - v0) * columns + (bu + l % 4 - u0)];
            hit.shape = shape[l];
            hit.t = t[l];
            hit.normal = normals[l];
            hit.printed_face = false;
            hit.point = job.eye.centre + t[l] * directions[l];
        }
    }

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
    primitive_shadows(scene, job.projector, occluders, hits, count, lit);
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
        primitive_shadows(scene, *job.partner, occluders, hits, count, seen_by_partner);
        mesh_shadows(scene, occluders, hits, count, job.partner->pinhole.centre, seen_by_partner);
    }

    tile_ink(job, hits, u0, v0, columns, count, scratch.ink);
    shade_tile(job, tile,
               TileSight{u0, v0, u1, v1, count, hits, lit, projector_column, seen_by_partner, partner_pixel, scratch.ink});
}

bool check(const char* op, const VirtualDevice& device, Zemb::CameraID camera, const RenderSettings& s,
           const RenderTargets& t) {
    const CameraModel* model = device.camera(camera);
    if (!model) return fail(Zemb::Error_InvalidArgument, op, "the device has no such camera");
    if (t.width != model->width || t.height != model->height)
        return fail(Zemb::Error_InvalidArgument, op, "the buffers are not of the camera's sensor size");
    if (t.image && t.image_channels != 1 && t.image_channels != 3)
        return fail(Zemb::Error_InvalidArgument, op, "an image has 1 or 3 channels");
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

bool render_exposure(const char* op, const Scene& scene, const VirtualDevice& device,
                     const Eigen::Matrix4d& device_pose_in_world, Zemb::CameraID camera,
                     const RenderSettings& settings, std::uint64_t seed, bool noisy, RenderTargets& targets) {
    if (!check(op, device, camera, settings, targets)) return false;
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
    job.eye_views = views_of(scene, job.eye);
    job.projector.views = views_of(scene, job.projector.pinhole);
    if (settings.partner != Zemb::CameraID_NONE) {
        job.partner_camera = device.camera(settings.partner);
        job.partner = Viewpoint{Pinhole(device_pose_in_world * job.partner_camera->pose_in_left), {}};
        job.partner->views = views_of(scene, job.partner->pinhole);
    }
    const Zemb::ROI& roi = settings.roi;
    if (roi.width > 0 && roi.height > 0) {
        job.roi_x0 = std::max(0, roi.x);
        job.roi_y0 = std::max(0, roi.y);
        job.roi_x1 = std::min(model.width, roi.x + roi.width);
        job.roi_y1 = std::min(model.height, roi.y + roi.height);
    }
    if (!settings.want_image) job.targets.image = nullptr;
    if (!settings.want_patterns) job.targets.patterns = nullptr;
    if (job.targets.patterns) {
        // Reuses the caller's pictures when they have the size already.
        job.targets.patterns->resize(job.patterns.count());
        for (auto& picture : *job.targets.patterns) picture.resize(std::size_t(model.width) * model.height);
    }
    if (!settings.want_points) {
        job.targets.points = job.targets.depth = job.targets.confidence = job.targets.normals = nullptr;
        job.targets.correspondence = nullptr;
    }
    const std::function<void(int)> work = [&job](int tile) { render_tile(job, tile); };
    run_tiles(job.rays->tiles_x * job.rays->tiles_y, work);
    return true;
}

}  // namespace zemb
