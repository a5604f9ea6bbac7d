// One exposure of one camera, tile by tile (world/lens/lens.h: 4 rows x 64 columns). Per tile: primary rays
// against the shapes whose projected bounds reach the tile (world/geometry/tile_trace.h); rays from each hit to the projector against
// the shapes whose bounds, seen from there, reach the tile's hits; then the ink of prints
// (world/light/tile_ink.h), the shading, the pattern pictures and what they decode to (world/light/tile_shade.h).
// An X2's render first decodes its partner camera's pictures the same way, whole, for the matching.
// docs/virtual.md gives the model.
#include "world/render/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "core/errors.h"
#include "system/true_optics.h"
#include "world/geometry/tile_trace.h"
#include "world/geometry/tile_visibility.h"
#include "world/lens/defocus.h"
#include "world/lens/defocus_image.h"
#include "world/lens/lens.h"
#include "world/light/bounce.h"
#include "world/light/tile_ink.h"
#include "world/light/tile_shade.h"
#include "world/render/lane_code.h"
#include "world/render/render_job.h"
#include "world/render/render_pool.h"
#include "world/scene/scene.h"

namespace zemb {

namespace {

// Neighbouring pixels whose depths differ by more than this share of the nearer see a step between
// them: their footprints may reach both sides.
constexpr double kDepthStep = 0.01;
// A footprint that may straddle an edge is sampled by kAreaSamples x kAreaSamples rays.
constexpr int kAreaSamples = 4;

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


// Whether each of `n` pairs of pixels (a[k], b[k]) sees different surfaces, or one surface with a step in
// depth between them, or, when `lit` is given, light and shadow, into `out` (OR-ed into what it holds).
// Lane code: a tile's pixels go by pairs side by side, one above the other, and with the guard rows.
ZEMB_LANE_LOOPS void mark_apart(const int* shape_a, const double* t_a, const bool* lit_a, const int* shape_b,
                                const double* t_b, const bool* lit_b, int n, unsigned char* __restrict out) {
    for (int k = 0; k < n; ++k) {
        const double nearer = t_a[k] < t_b[k] ? t_a[k] : t_b[k];
        const bool apart = (shape_a[k] != shape_b[k]) | (std::abs(t_a[k] - t_b[k]) > kDepthStep * nearer);
        out[k] |= apart | (lit_a ? lit_a[k] != lit_b[k] : false);
    }
}

// Pixels whose footprint may reach two surfaces, or light and shadow: a neighbour (in the tile, or in
// the row just above or below it) apart from it, or lit where it is not.
void find_mixed(const TracedLanes& tile, const bool* lit, const TracedLanes& guard, int columns, int rows,
                bool above, bool below, int* mixed, int& count) {
    const int n = columns * rows;
    // Each pixel against the next in the row (the last of a row against the first of the next too, a pair
    // dropped after) and against the one below; an edge marks both pixels of its pair.
    alignas(64) unsigned char across[kTilePixels] = {}, down[kTilePixels] = {}, edge[kTilePixels] = {};
    mark_apart(tile.shape, tile.t, lit, tile.shape + 1, tile.t + 1, lit + 1, n - 1, across);
    for (int v = 0; v < rows; ++v) across[v * columns + columns - 1] = 0;
    mark_apart(tile.shape, tile.t, lit, tile.shape + columns, tile.t + columns, lit + columns, n - columns, down);
    if (above) mark_apart(tile.shape, tile.t, nullptr, guard.shape, guard.t, nullptr, columns, edge);
    if (below) {
        const int last = n - columns, j = above ? columns : 0;
        mark_apart(tile.shape + last, tile.t + last, nullptr, guard.shape + j, guard.t + j, nullptr, columns,
                   edge + last);
    }
    count = 0;
    for (int i = 0; i < n; ++i) {
        const bool with_left = i > 0 && across[i - 1], with_above = i >= columns && down[i - columns];
        if (edge[i] | across[i] | with_left | down[i] | with_above) mixed[count++] = i;
    }
}

// The pattern light of the mixed pixels, by area: kAreaSamples^2 rays over each footprint (placed by the
// local derivatives of the pixel rays), traced, lit and shaded like pixels, their light averaged.
void sample_areas(const RenderJob& job, const double* bounds, int u0, int v0, int columns, const int* mixed, int count,
                  const double* ink, const TracedLanes& tile, AreaLight& area) {
    const RayTable& rays = *job.rays;
    constexpr int kPerPixel = kAreaSamples * kAreaSamples;
    constexpr int kPixelsPerBatch = kTilePixels / kPerPixel;
    struct Scratch {
        TracedLanes samples;
        bool lit[kTilePixels];
        double projector_column[kTilePixels], ink[kTilePixels];
        alignas(64) double light[PatternSet::kMaxPictures][kTilePixels];
        std::vector<int> candidates;
    };
    Scratch& s = per_thread<Scratch>();
    // A pixel's footprint reaches half a pixel beyond its ray: the shapes reaching the tile widened so.
    const double margin = 1.0 / std::min(job.camera.fx, job.camera.fy);
    const bool meshes = shapes_reaching(job, bounds, margin, s.candidates);
    for (int first = 0; first < count; first += kPixelsPerBatch) {
        const int pixels = std::min(kPixelsPerBatch, count - first);
        int n = 0;
        for (int p = 0; p < pixels; ++p) {
            const int i = mixed[first + p];
            const int u = u0 + i % columns, v = v0 + i / columns;
            // Samples spread over the footprint need no more than the stored rays' precision.
            const Eigen::Vector2d xy = rays.rough_ray(u, v);
            const int left = u > 0 ? -1 : 0, right = u + 1 < rays.width ? 1 : 0;
            const int up = v > 0 ? -1 : 0, down = v + 1 < rays.height ? 1 : 0;
            const Eigen::Vector2d across = (rays.rough_ray(u + right, v) - rays.rough_ray(u + left, v)) / (right - left);
            const Eigen::Vector2d along = (rays.rough_ray(u, v + down) - rays.rough_ray(u, v + up)) / (down - up);
            const double dxu = across.x(), dyu = across.y(), dxv = along.x(), dyv = along.y();
            for (int a = 0; a < kAreaSamples; ++a)
                for (int b = 0; b < kAreaSamples; ++b, ++n) {
                    const double du = (b + 0.5) / kAreaSamples - 0.5, dv = (a + 0.5) / kAreaSamples - 0.5;
                    s.samples.x[n] = xy[0] + du * dxu + dv * dxv;
                    s.samples.y[n] = xy[1] + du * dyu + dv * dyv;
                }
        }
        trace(job, s.candidates, meshes, nullptr, n, s.samples);
        tile_visibility(job, s.samples.shape, s.samples.point, s.samples.normal, n, s.lit, s.projector_column);
        // The print's ink as the pixel's own where a sample lies on the pixel's surface.
        for (int k = 0; k < n; ++k) {
            const int i = mixed[first + k / kPerPixel];
            s.ink[k] = s.samples.shape[k] == tile.shape[i] ? ink[i] : 0.0;
        }
        pattern_light_of(job, TileSight{0, 0, 0, 0, n, s.samples.x, s.samples.y, s.samples.hits, s.samples.point, s.samples.normal, s.lit,
                                        s.projector_column, s.ink},
                         s.light);
        for (int p = 0; p < pixels; ++p) {
            const int i = mixed[first + p];
            for (int k = 0; k < job.patterns.count(); ++k) {
                double sum = 0;
                for (int q = 0; q < kPerPixel; ++q) sum += s.light[k][p * kPerPixel + q];
                area.light[k][i] = sum / kPerPixel;
            }
            area.mixed[i] = 1;
        }
    }
}

void render_tile(const RenderJob& job, int tile) {
    const RayTable& rays = *job.rays;
    const int tx = tile % rays.tiles_x, ty = tile / rays.tiles_x;
    const int u0 = tx * kTileColumns, v0 = ty * kTileRows;
    const int u1 = std::min(rays.width, u0 + kTileColumns), v1 = std::min(rays.height, v0 + kTileRows);
    const double* bounds = &rays.tile_bounds[std::size_t(tile) * 4];

    struct Scratch {
        TracedLanes pixels, guard;
        bool lit[kTilePixels];
        double projector_column[kTilePixels];
        double ink[kTilePixels];
        int mixed[kTilePixels];
        AreaLight area;
        alignas(64) double bounce[PatternSet::kMaxPictures][kTilePixels];
        std::vector<int> candidates;
    };
    Scratch& scratch = per_thread<Scratch>();
    TracedLanes& traced = scratch.pixels;

    const int columns = u1 - u0, rows = v1 - v0;
    int count = 0;
    for (int v = v0; v < v1; ++v, count += columns) rays.rays(u0, v, columns, traced.x + count, traced.y + count);
    const bool meshes = shapes_reaching(job, bounds, 0.0, scratch.candidates);
    trace(job, scratch.candidates, meshes, block_order(columns, rows), count, traced);
    tile_visibility(job, traced.shape, traced.point, traced.normal, count, scratch.lit, scratch.projector_column);
    tile_ink(job, tile, traced.hits, u0, v0, columns, count, scratch.ink);

    // Pattern pictures by area where a pixel may straddle an edge: depth edges against the rows above
    // and below the tile as well.
    const AreaLight* area = nullptr;
    if (job.area_sampling) {
        const bool above = v0 > 0, below = v1 < rays.height;
        int guards = 0;
        for (int v : {v0 - 1, v1}) {
            if ((v == v0 - 1 && !above) || (v == v1 && !below)) continue;
            rays.rough_rays(u0, v, columns, scratch.guard.x + guards, scratch.guard.y + guards);
            guards += columns;
        }
        std::vector<int>& wider = per_thread<std::vector<int>>();
        const double margin = 2.0 / std::min(job.camera.fx, job.camera.fy);
        const bool guard_meshes = shapes_reaching(job, bounds, margin, wider);
        if (guards) trace(job, wider, guard_meshes, nullptr, guards, scratch.guard, false);
        int mixed = 0;
        find_mixed(traced, scratch.lit, scratch.guard, columns, rows, above, below, scratch.mixed, mixed);
        if (mixed) {
            for (int i = 0; i < count; ++i) scratch.area.mixed[i] = 0;
            sample_areas(job, bounds, u0, v0, columns, scratch.mixed, mixed, scratch.ink, traced, scratch.area);
            area = &scratch.area;
        }
    }
    const TileSight sight{u0, v0, u1, v1, count, traced.x, traced.y, traced.hits, traced.point, traced.normal, scratch.lit,
                          scratch.projector_column, scratch.ink};
    if (job.bounce) job.bounce->tile_light(job, sight, scratch.bounce);
    shade_tile(job, tile, sight, area, job.bounce ? scratch.bounce : nullptr);
}

bool check(const char* op, const VirtualDevice& device, Zemb::CameraID camera, const RenderSettings& s,
           const RenderTargets& t) {
    const CameraModel* model = device.camera(camera);
    if (!model) return fail(Zemb::Error_InvalidArgument, op, "the device has no such camera");
    if (t.width != model->width || t.height != model->height)
        return fail(Zemb::Error_InvalidArgument, op, "the buffers are not of the camera's sensor size");
    if (t.image && t.image_channels != 1 && t.image_channels != 3)
        return fail(Zemb::Error_InvalidArgument, op, "an image has 1 or 3 channels");
    if (!(s.exposure.exposure_time > 0)) return fail(Zemb::Error_InvalidArgument, op, "the exposure time must be positive");
    if (!(s.exposure.scans >= 1)) return fail(Zemb::Error_InvalidArgument, op, "scan_times must be at least 1");
    if (!(s.gamma > 0) || !std::isfinite(s.exposure.gain))
        return fail(Zemb::Error_InvalidArgument, op, "gamma must be positive and the gain finite");
    if (s.exposure.brightness < 0 || s.exposure.brightness > 255)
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
    // The scene is seen through the true optics; the camera decodes and triangulates with its calibration.
    const VirtualDevice optics = true_optics(device, settings.heat);
    const VirtualDevice& calibration = settings.true_calibration ? optics : device;
    const CameraModel& model = *optics.camera(camera);
    const CameraModel& reported = *calibration.camera(camera);
    RenderJob job{scene,
            optics,
            model,
            settings,
            targets,
            seed,
            noisy,
            ray_table(model),
            ray_table(reported),
            Pinhole(device_pose_in_world * model.pose_in_left),
            {},
            Viewpoint{Pinhole(device_pose_in_world * optics.projector.pose_in_left), {}},
            Radiometry(optics, model, settings),
            PatternSet(settings.mode, optics.projector.width),
            ColumnPlanes(calibration.projector, calibration.projector.pose_in_left.inverse() * reported.pose_in_left),
            std::nullopt,
            0, 0, model.width, model.height};
    job.eye_views = views_of(scene, job.eye);
    job.projector.views = views_of(scene, job.projector.pinhole);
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
    const bool measures = job.targets.points || job.targets.depth || job.targets.confidence || job.targets.normals ||
                          job.targets.correspondence;
    job.area_sampling = measures || job.targets.codes || job.targets.patterns;
    std::vector<double> own_codes;
    if (settings.partner != Zemb::CameraID_NONE && measures) {
        // The partner's pictures, with noise of its own, decoded first: the whole sensor, since the
        // search may reach any of its pixels.
        const CameraModel& partner = *device.camera(settings.partner);
        const std::size_t pixels = std::size_t(partner.width) * partner.height;
        double* codes = targets.partner_codes;
        if (!codes) {
            own_codes.resize(pixels);
            codes = own_codes.data();
        }
        RenderSettings alone = settings;
        alone.partner = Zemb::CameraID_NONE;
        alone.roi = Zemb::ROI{};
        alone.want_image = settings.want_image && targets.partner_image;
        alone.want_patterns = alone.want_points = false;
        RenderTargets decoded;
        decoded.width = partner.width;
        decoded.height = partner.height;
        decoded.codes = codes;
        decoded.image = targets.partner_image;
        decoded.image_channels = partner.color ? 3 : 1;
        if (!render_exposure(op, scene, device, device_pose_in_world, settings.partner, alone,
                             partner_seed(seed, settings.partner), noisy, decoded))
            return false;
        const CameraModel& partner_calibration = *calibration.camera(settings.partner);
        job.match.emplace(partner_calibration, codes, partner_calibration.pose_in_left.inverse() * reported.pose_in_left,
                          calibration.projector, calibration.projector.pose_in_left.inverse() * reported.pose_in_left);
    }
    if (job.area_sampling) job.bounce = Bounce::of(job);
    // A lens that blurs spreads the image's light before the sensor takes it: kept by the tiles, sensed
    // after them. The buffer is the thread's own, reused: a partner's render is done before this one.
    if (job.targets.image && !Defocus(model.lens, model.fx).sharp()) {
        job.image_light = &per_thread<ImageLight>();
        job.image_light->resize(model.width, model.height, job.targets.image_channels);
    }
    // Each band's tiles counted down; the thread that renders a band's last tile hands the band on.
    const int tiles_x = job.rays->tiles_x, band = targets.band_rows;
    const bool hands_on = targets.rows_done && band > 0 && band % kTileRows == 0;
    std::unique_ptr<std::atomic<int>[]> tiles_left;
    if (hands_on) {
        const int bands = (model.height + band - 1) / band;
        tiles_left.reset(new std::atomic<int>[std::size_t(bands)]);
        for (int b = 0; b < bands; ++b)
            tiles_left[b] = tiles_x * ((std::min(model.height, (b + 1) * band) - b * band + kTileRows - 1) / kTileRows);
    }
    const std::function<void(int)> work = [&](int tile) {
        render_tile(job, tile);
        if (!hands_on) return;
        const int b = tile / tiles_x * kTileRows / band;
        if (tiles_left[b].fetch_sub(1, std::memory_order_acq_rel) == 1)
            (*targets.rows_done)(b * band, std::min(model.height, (b + 1) * band));
    };
    run_tiles(tiles_x * job.rays->tiles_y, work);
    if (job.image_light) expose_blurred(job, *job.image_light);
    return true;
}

std::uint64_t partner_seed(std::uint64_t seed, Zemb::CameraID partner) {
    return seed ^ (0x9E3779B97F4A7C15ull * (std::uint64_t(partner) + 1));
}

}  // namespace zemb
