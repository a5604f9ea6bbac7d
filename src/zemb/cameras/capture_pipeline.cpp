/*
 * Runs a capture from its parameters to the finished frame: it renders the exposures, merges them,
 * fills holes, filters the points, derives depth, normals and correspondences, and moves the
 * points to the output frame. The work happens in buffers that the camera core keeps between
 * captures, and the frame is written only after every step that can refuse the capture. Depth,
 * normals and correspondences are taken while the points are still in the measuring camera's
 * frame, so the output transformation has to come after them. The capture ends by reporting its
 * light and duration to the core.
 */
#include "cameras/capture_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <Eigen/Geometry>

#include "cameras/board_frame.h"
#include "cameras/camera_core.h"
#include "cameras/device_clock.h"
#include "cameras/point_filters.h"
#include "cameras/stereo_steps.h"
#include "core/errors.h"
#include "world/render.h"
#include "world/scene.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A colour sensor's raw gains per channel before its balance ratios: the ratios that make grey grey are
// their inverses relative to green.
constexpr double kSensorResponse[3] = {0.82, 1.0, 1.21};

// Depth noise of each mode relative to Normal: fewer patterns are faster and noisier.
double mode_noise(Zemb::CaptureMode mode) {
    // A factor on the depth noise, passed to the renderer as noise_factor. Modes not listed,
    // AntiInterReflection among them, count as Normal.
    switch (mode) {
        case Zemb::CaptureMode_Fast: return 1.6;
        case Zemb::CaptureMode_Ultra: return 0.6;
        case Zemb::CaptureMode_Robust: return 0.8;
        default: return 1.0;
    }
}

// The projector colour a device measures with: its first.
Zemb::ProjectorColor projector_colour(const VirtualDevice& device) {
    // Walks the colour bits from the lowest up, so a mask of binary 110 gives the colour 010.
    // White is also the answer when no bit up to it is set.
    for (std::uint32_t bit = 1; bit <= Zemb::ProjectorColor_White; bit <<= 1)
        if (device.projector_colors & bit) return static_cast<Zemb::ProjectorColor>(bit);
    return Zemb::ProjectorColor_White;
}

// Keeps the block when its size fits exactly and replaces it otherwise, so captures of the same
// size allocate nothing anew. Contents do not survive a change of size.
double* doubles(Block& block, std::size_t count) {
    if (block.size() != count * sizeof(double)) block = Block::allocate(count * sizeof(double), false);
    return static_cast<double*>(block.data());
}

// `renders`: how many renders besides the first a capture keeps at once (HDR exposures, an X2's fill).
bool buffers_ready(const char* op, CaptureBuffers& b, std::size_t pixels, int channels, std::size_t renders) {
    // The extra renders lie end to end in one block: with 2 of them, the second one's points start
    // at 3 * pixels.
    const bool hdr = renders > 0;
    doubles(b.points, 3 * pixels);
    doubles(b.depth, pixels);
    doubles(b.confidence, pixels);
    doubles(b.normals, 3 * pixels);
    doubles(b.scratch, pixels);
    if (b.labels.size() != pixels * sizeof(int)) b.labels = Block::allocate(pixels * sizeof(int), false);
    if (b.image.size() != pixels * channels) b.image = Block::allocate(pixels * channels, false);
    if (hdr) {  // or a second render to merge (an X2's one-camera fill)
        doubles(b.render_points, 3 * pixels * renders);
        doubles(b.render_confidence, pixels * renders);
    }
    // All blocks are tested together after the allocations. The render blocks count only when they
    // were asked for, since a plain capture may leave them empty.
    const bool ok = !b.points.empty() && !b.depth.empty() && !b.confidence.empty() && !b.normals.empty() &&
                    !b.scratch.empty() && !b.labels.empty() && !b.image.empty() &&
                    (!hdr || (!b.render_points.empty() && !b.render_confidence.empty()));
    return ok || fail(Zemb::Error_OutOfMemory, op, "no memory for the capture's work buffers");
}

// Applies the colour sensor's response and the camera's balance ratios.
void balance_colours(unsigned char* image, std::size_t pixels, const std::array<float, 3>& ratios) {
    // The gains are worked out once per image. With a ratio of 1, a red of 100 becomes 100 * 0.82
    // + 0.5 = 82.5, stored as 82; a blue of 250 would reach 303 and is capped at 255.
    double gain[3];
    for (int c = 0; c < 3; ++c) gain[c] = kSensorResponse[c] * ratios[c];
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            image[3 * i + c] = static_cast<unsigned char>(std::min(255.0, image[3 * i + c] * gain[c] + 0.5));
}

// The order matters: tests on single points come first, so that weak or out-of-range points do not
// serve as neighbours in the filters that follow. Thinning out comes last, so that those filters
// see the full density. A setting of zero or false skips its step.
void filter_points(const CaptureParams& p, PointGrid grid, const double* confidence, CaptureBuffers& b, double focal) {
    // The stricter of the two limits holds: a phase_filter_range of 4 asks for a confidence of 0.1
    // and has no effect when confidence_threshold is already higher.
    const double weakest = std::max(p.confidence_threshold, p.phase_filter_range / 40.0);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!grid.valid(i)) continue;
        const double z = grid.points[3 * i + 2];
        if (confidence[i] < weakest || z < p.truncate_z_min || z > p.truncate_z_max) grid.drop(i);
    }
    // The threshold works inversely: 10 passes a limit of 2.0 and 20 one of 1.0.
    if (p.reflection_threshold > 0) drop_depth_outliers(grid, 2, 20.0 / p.reflection_threshold);
    if (p.filter_range > 0) drop_depth_outliers(grid, 1, p.filter_range);
    // One work buffer serves both smoothing passes, as the second starts after the first is done.
    // In the first, levels 1 and 3 scale the sigma by 1 and by 2.
    double* scratch = static_cast<double*>(b.scratch.data());
    // Weak, Normal, Strong: windows of 5, 9 and 13 pixels, their Gaussian widening with the level.
    if (p.smoothness > 0) bilateral_depth(grid, 2 * p.smoothness, p.smooth_sigma * (1 + p.smoothness) / 2, 0.0, scratch);
    if (p.bilateral_kernel > 0) {
        // Without a space sigma of its own, the kernel sets it: 9 pixels give a sigma of 3.
        const double space = p.bilateral_space_sigma > 0 ? p.bilateral_space_sigma : p.bilateral_kernel / 3.0;
        bilateral_depth(grid, p.bilateral_kernel / 2, space, p.bilateral_depth_sigma, scratch);
    }
    // Uses the labels buffer as work memory, which holds one int per pixel.
    if (p.noise_removal)
        drop_small_clusters(grid, p.noise_distance, focal, p.noise_points, static_cast<int*>(b.labels.data()));
    if (p.downsample_distance > 0) downsample(grid, p.downsample_distance);
}

// Merges `renders` more exposures (their points and confidences one after the other) into the first's,
// pixel by pixel. Where three or more measured a point, the depth most of them agree on wins: reflection
// outliers of a shiny surface are drawn anew in each exposure, so one of them cannot outvote the others;
// among the depths within kAgreeMm of the median the strongest signal is taken. Elsewhere the strongest
// signal wins.
constexpr double kAgreeMm = 0.5;
// The size of the per-pixel arrays in merge_exposures, the first exposure included.
constexpr std::size_t kMostExposures = 8;

void merge_exposures(double* points, double* confidence, const double* more_points, const double* more_confidence,
                     std::size_t pixels, std::size_t renders) {
    // With a single exposure nothing is read from the extra renders, whose block may be empty.
    if (renders == 0) return;
    // Keeps the arrays below within bounds: at most 7 renders join the first exposure, and any
    // beyond that are left out.
    renders = std::min(renders, kMostExposures - 1);
    for (std::size_t i = 0; i < pixels; ++i) {
        const double* point[kMostExposures];
        double strength[kMostExposures], depth[kMostExposures];
        std::size_t n = 0;
        for (std::size_t r = 0; r <= renders; ++r) {
            const double* p = r == 0 ? points + 3 * i : more_points + 3 * (pixels * (r - 1) + i);
            const double c = r == 0 ? confidence[i] : more_confidence[pixels * (r - 1) + i];
            // A measurement counts when its confidence is above zero and its depth is not NaN,
            // which is the one value unequal to itself. Counted ones are packed to the front, so
            // index k is not the exposure's number.
            if (c > 0 && p[2] == p[2]) point[n] = p, strength[n] = c, depth[n] = p[2], ++n;
        }
        // Nothing to choose between. A single measurement from a later exposure is copied into the
        // result; with none at all the first exposure's values stay.
        if (n < 2) {
            if (n == 1 && point[0] != points + 3 * i) {
                confidence[i] = strength[0];
                std::memcpy(points + 3 * i, point[0], 3 * sizeof(double));
            }
            continue;
        }
        double median = 0;
        if (n >= 3) {
            // For an even count this takes the upper of the two middle depths. It reorders
            // `depth`, so from here on depths must be read through `point`, which still matches
            // `strength`.
            std::nth_element(depth, depth + n / 2, depth + n);
            median = depth[n / 2];
        }
        // n means no choice yet. With three or more measurements the median's own point always
        // passes the test, so a choice is certain. Depths of 500.0, 500.2 and 512.0 with strengths
        // 0.4, 0.6 and 0.9 have the median 500.2: the strongest is ruled out by its depth and the
        // second wins. Equal strengths keep the earlier exposure.
        std::size_t best = n;
        for (std::size_t k = 0; k < n; ++k)
            if ((n < 3 || std::abs(point[k][2] - median) <= kAgreeMm) && (best == n || strength[k] > strength[best]))
                best = k;
        // The winner is already in place, and copying it onto itself would hand memcpy overlapping
        // ranges.
        if (point[best] == points + 3 * i) continue;
        confidence[i] = strength[best];
        std::memcpy(points + 3 * i, point[best], 3 * sizeof(double));
    }
}

// Points are rotated and shifted, normals only rotated, as a direction has no position. Dropped
// points are skipped along with their normals, and a NaN normal stays as it is.
void apply(const Eigen::Matrix4d& t, PointGrid grid, double* normals) {
    const Eigen::Matrix3d r = t.topLeftCorner<3, 3>();
    const Eigen::Vector3d shift = t.topRightCorner<3, 1>();
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!grid.valid(i)) continue;
        Eigen::Map<Eigen::Vector3d> p(grid.points + 3 * i);
        p = r * p + shift;
        Eigen::Map<Eigen::Vector3d> n(normals + 3 * i);
        if (n.z() == n.z()) n = r * n;
    }
}

}  // namespace

// The number of patterns projected per scan. capture_light and the duration at the end of
// capture_frame both multiply by it, so a change here alters both.
int mode_patterns(Zemb::CaptureMode mode) {
    switch (mode) {
        case Zemb::CaptureMode_Fast: return 8;
        case Zemb::CaptureMode_Ultra: return 24;
        case Zemb::CaptureMode_Robust: return 16;
        case Zemb::CaptureMode_AntiInterReflection: return 20;
        default: return 12;
    }
}

// Sums brightness times exposure time times patterns times scans. In Normal mode a single scan at
// brightness 100 and exposure time 10 adds 100 * 10 * 12 = 12000.
double capture_light(const CaptureParams& p) {
    double light = 0;
    for (const Exposure& e : p.exposures) light += double(e.brightness) * e.exposure_time * mode_patterns(p.mode) * e.scans;
    return light;
}

// A projector colour in the parameters goes before the device's own. The partner comes from the
// stereo request, so callers that want one camera alone must reset it afterwards.
RenderSettings exposure_settings(const VirtualDevice& device, const CaptureParams& p, const Exposure& e) {
    RenderSettings s;
    s.projector_color = p.projector_color != Zemb::ProjectorColor_None ? p.projector_color : projector_colour(device);
    s.noise_factor = mode_noise(p.mode);
    s.light_contrast_threshold = p.light_contrast_threshold;
    s.roi = p.roi;
    s.gamma = p.gamma_3d;
    s.exposure_time = e.exposure_time;
    s.gain = e.gain;
    s.projector_brightness = e.brightness;
    s.scan_times = e.scans;
    s.partner = p.stereo.partner;
    return s;
}

// Treats the 2-D settings as an exposure with one scan, then overrides what differs: the gamma,
// whether the projector lights the scene, and no points or partner, since an image needs neither.
RenderSettings image_settings(const VirtualDevice& device, const CaptureParams& p) {
    RenderSettings s = exposure_settings(device, p, Exposure{p.exposure_time_2d, p.gain_2d, p.brightness_2d, 1});
    s.gamma = p.gamma_2d;
    s.projector_lights_image = p.projector_lights_2d;
    s.want_points = false;
    s.partner = Zemb::CameraID_NONE;
    return s;
}

// Returns false as soon as a step fails, before the frame, `captured` or the measurement record
// change; the work buffers may hold partial results by then. With to_frame false the whole capture
// runs and is accounted for, but the frame is left alone.
bool capture_frame(const char* op, CameraCore& camera, const CaptureParams& p, const TransformRequest& transform,
                   bool image_only, bool to_frame) {
    if (!camera.ready_to_capture(op)) return false;
    // Taken before any work, so that finish_capture gets the time at which the capture began.
    const double started = device_now();
    // The shared pointer is held for the whole call, so all renders and the board search see the
    // same scene, even if another becomes current meanwhile.
    const std::shared_ptr<const Scene> scene = current_scene();
    if (!scene) return fail(Zemb::Error_Internal, op, "no scene to capture");
    const VirtualDevice& device = *camera.device;
    // An X2 measures with the camera it names; an X1 with the core's own.
    const Zemb::CameraID measuring = p.stereo.camera != Zemb::CameraID_NONE ? p.stereo.camera : camera.camera_id;
    const CameraModel& sensor = *device.camera(measuring);
    const std::size_t pixels = std::size_t(sensor.width) * std::size_t(sensor.height);
    const int channels = sensor.color ? 3 : 1;
    if (!camera.buffers) camera.buffers = std::make_unique<CaptureBuffers>();
    CaptureBuffers& b = *camera.buffers;
    // The fill reuses the first extra slot, so it adds memory only to a single exposure: three
    // exposures need 2 slots with or without it, one exposure with a fill needs 1. There must be
    // at least one exposure, also for an image alone, as size() - 1 is unsigned.
    const std::size_t renders = std::max<std::size_t>(p.exposures.size() - 1, p.stereo.fill_from_one_camera);
    if (!buffers_ready(op, b, pixels, channels, renders)) return false;
    // Read once, so that all renders of this capture share one pose.
    const Eigen::Matrix4d pose = camera.device_pose();

    RenderTargets targets;
    targets.width = sensor.width;
    targets.height = sensor.height;
    targets.image_channels = channels;
    double* points = static_cast<double*>(b.points.data());
    double* confidence = static_cast<double*>(b.confidence.data());
    unsigned char* image = static_cast<unsigned char*>(b.image.data());

    // 3-D: the first exposure straight into the result, the others merged pixel by pixel
    // (merge_exposures). Without a 2-D exposure of its own, the image is that of the first 3-D exposure; so
    // it is when the 2-D exposure's settings are the first 3-D exposure's (the defaults), which spares
    // rendering the same picture twice.
    const bool image_from_3d =
        !image_only && (!p.separate_2d || (p.projector_lights_2d && p.exposure_time_2d == p.exposures[0].exposure_time &&
                                           p.gain_2d == p.exposures[0].gain && p.gamma_2d == p.gamma_3d &&
                                           p.brightness_2d == p.exposures[0].brightness));
    // Collects the settings and the seed of each exposure, in the same order. It reaches the
    // camera only at the end, with the frame.
    MeasurementRecord record{scene, pose, measuring, p.stereo.partner, noise_enabled(), {}, {}};
    if (!image_only) {
        for (std::size_t e = 0; e < p.exposures.size(); ++e) {
            RenderSettings s = exposure_settings(device, p, p.exposures[e]);
            s.want_image = e == 0 && image_from_3d;
            RenderTargets t = targets;
            t.image = s.want_image ? image : nullptr;
            // Exposure e goes to slot e - 1 of the extra renders, the layout merge_exposures
            // reads: the third one's points start at 3 * pixels.
            t.points = e == 0 ? points : static_cast<double*>(b.render_points.data()) + 3 * pixels * (e - 1);
            t.confidence = e == 0 ? confidence : static_cast<double*>(b.render_confidence.data()) + pixels * (e - 1);
            const std::uint64_t seed = next_noise_seed();
            record.exposures.push_back(s);
            record.seeds.push_back(seed);
            if (!render(op, *scene, device, pose, measuring, s, seed, t)) return false;
        }
        merge_exposures(points, confidence, static_cast<const double*>(b.render_points.data()),
                        static_cast<const double*>(b.render_confidence.data()), pixels, p.exposures.size() - 1);
    }
    // Must follow the merge, because this render overwrites the first slot of the extra exposures.
    if (!image_only && p.stereo.fill_from_one_camera) {
        // What the reference camera and the projector see without the partner fills the rest.
        RenderSettings s = exposure_settings(device, p, p.exposures.front());
        s.partner = Zemb::CameraID_NONE;
        s.want_image = false;
        RenderTargets t = targets;
        t.points = static_cast<double*>(b.render_points.data());
        t.confidence = static_cast<double*>(b.render_confidence.data());
        if (!render(op, *scene, device, pose, measuring, s, next_noise_seed(), t)) return false;
        fill_holes(PointGrid{sensor.width, sensor.height, points}, confidence, t.points, t.confidence);
    }
    if (!image_from_3d) {
        RenderTargets t = targets;
        t.image = image;
        if (!render(op, *scene, device, pose, measuring, image_settings(device, p), next_noise_seed(), t)) return false;
    }
    // Done once, after every render, so it treats an image from the 3-D exposure and a separate
    // one alike.
    if (channels == 3) balance_colours(image, pixels, camera.balance_ratios());

    double* normals = static_cast<double*>(b.normals.data());
    double* depth = static_cast<double*>(b.depth.data());
    if (!image_only) {
        PointGrid grid{sensor.width, sensor.height, points};
        // Runs before the other filters, so it works on the edges as they were measured. Its use
        // of the labels is over before filter_points needs them for clusters.
        if (p.stereo.edge_band > 0) drop_edge_points(grid, p.stereo.edge_band, static_cast<int*>(b.labels.data()));
        filter_points(p, grid, confidence, b, sensor.fx);
        // A dropped point reads as depth 0 and confidence 0. The depth is copied now because after
        // the transformation z would no longer be the distance along the camera's axis.
        for (std::size_t i = 0; i < pixels; ++i) {
            depth[i] = grid.valid(i) ? points[3 * i + 2] : 0.0;
            if (!grid.valid(i)) confidence[i] = 0.0;
        }
        // Estimated from the filtered points; without the option the normals are set to NaN, so
        // those of an earlier capture do not remain in the buffer.
        if (p.normals) estimate_normals(grid, p.normal_radius, normals);
        else std::fill_n(normals, 3 * pixels, kNaN);
        if (p.stereo.correspondence) {
            const Zemb::CameraID partner = p.stereo.partner;
            // From the measuring camera to left, then from left to the partner. The grid is still
            // in the measuring camera's frame here, as this matrix requires.
            const Eigen::Matrix4d to_partner = device.camera(partner)->pose_in_left.inverse() * sensor.pose_in_left;
            correspond(grid, *device.camera(partner), to_partner, doubles(b.correspondence, 2 * pixels));
        }

        Eigen::Matrix4d to_output = Eigen::Matrix4d::Identity();
        const Eigen::Matrix4d custom = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(transform.matrix);
        // The board is looked for in the filtered points. If it is not found the capture fails,
        // and the frame keeps its earlier contents.
        if (transform.frame == TransformFrame::Board) {
            Eigen::Matrix4d board_from_camera;
            if (!find_board(op, *scene, pose * sensor.pose_in_left, sensor, grid, board_from_camera)) return false;
            to_output = custom * board_from_camera;
        } else if (transform.frame == TransformFrame::Camera) {
            to_output = custom;
        } else if (!p.to_camera_frame) {
            // Reached only without a custom transformation: the points go to the left frame unless
            // the camera's own frame was asked for.
            to_output = sensor.pose_in_left;
        }
        // The tolerance is zero, so only an exact identity spares the pass over the points; the
        // slightest rotation or shift is still applied.
        if (!to_output.isIdentity(0)) apply(to_output, grid, normals);
    }

    // Everything worked: the frame takes the result.
    const Frame& frame = p.stereo.frame ? *p.stereo.frame : camera.frame;
    if (to_frame) std::memcpy(frame.image().data(), image, frame.image().bytes());
    // An image-only capture replaces the image and leaves the frame's points, the `captured` flag
    // and the last measurement as they were.
    if (to_frame && !image_only) {
        std::memcpy(frame.points().point_data(), points, 3 * pixels * sizeof(double));
        std::memcpy(frame.points().normal_data(), normals, 3 * pixels * sizeof(double));
        std::memcpy(frame.depth().data(), depth, pixels * sizeof(double));
        std::memcpy(frame.confidence().data(), confidence, pixels * sizeof(double));
        if (p.stereo.correspondence)
            std::memcpy(p.stereo.correspondence, b.correspondence.data(), 2 * pixels * sizeof(double));
        camera.captured = true;
        camera.measurement = std::move(record);
    }

    // The 8 * 8 is eight doubles of 8 bytes per pixel: three for the point, three for the normal,
    // one each for depth and confidence. A colour camera thus sends 3 + 64 = 67 bytes per pixel,
    // or 3 for an image alone.
    const double frame_bytes = double(pixels) * (channels + (image_only ? 0 : 8 * 8));
    double seconds = camera.transfer_seconds(frame_bytes);
    // An exposure time unit is 0.1 ms of each projected pattern.
    if (!image_only)
        for (const Exposure& e : p.exposures) seconds += 1e-4 * e.exposure_time * mode_patterns(p.mode) * e.scans;
    // The flag counts as 0 or 1. A separate 2-D exposure costs its time even when its settings
    // match the first 3-D exposure and its render was spared. An exposure time of 100 adds 0.01 s.
    seconds += 1e-4 * p.exposure_time_2d * (image_only || p.separate_2d);
    // An image alone reports the light of its 2-D exposure, a 3-D capture that of its patterns.
    camera.finish_capture(image_only ? p.brightness_2d * p.exposure_time_2d : capture_light(p), seconds, started);
    return true;
}

}  // namespace zemb
