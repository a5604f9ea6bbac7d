#include "cameras/capture/pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include <Eigen/Geometry>

#include "cameras/capture/board_frame.h"
#include "cameras/capture/exposures.h"
#include "cameras/capture/point_filters.h"
#include "cameras/capture/small_clusters.h"
#include "cameras/capture/row_bands.h"
#include "cameras/capture/stereo_steps.h"
#include "cameras/capture/surface_continuation.h"
#include "cameras/core/camera_core.h"
#include "cameras/core/stream_stores.h"
#include "cameras/hardware/device_clock.h"
#include "core/errors.h"
#include "world/lens/lens.h"
#include "world/scene/scene.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A colour sensor's raw gains per channel before its balance ratios: the ratios that make grey grey are
// their inverses relative to green.
constexpr double kSensorResponse[3] = {0.82, 1.0, 1.21};

// Where the result goes: straight into the frame, or into work buffers of the sensor's size.
bool choose_output(const char* op, CaptureBuffers& b, const Frame& frame, bool staged, bool image_only,
                   std::size_t pixels, int channels, const StereoRequest& stereo, CaptureOutput& out) {
    if (!staged) {
        out.image = frame.image().data();
        if (!image_only) {  // a camera that only takes pictures has no maps
            out.points = frame.points().point_data();
            out.normals = frame.points().normal_data();
            out.depth = frame.depth().data();
            out.confidence = frame.confidence().data();
            out.correspondence = stereo.correspondence;
        }
    } else {
        out.image = sized<unsigned char>(b.image, pixels * channels);
        if (!image_only) {
            out.points = sized<double>(b.points, 3 * pixels);
            out.normals = sized<double>(b.normals, 3 * pixels);
            out.depth = sized<double>(b.depth, pixels);
            out.confidence = sized<double>(b.confidence, pixels);
            if (stereo.correspondence) out.correspondence = sized<double>(b.correspondence, 2 * pixels);
        }
    }
    const bool ok = out.image && (image_only || (out.points && out.normals && out.depth && out.confidence &&
                                                 (!stereo.correspondence || out.correspondence)));
    return ok || fail(Zemb::Error_OutOfMemory, op, "no memory for the capture's work buffers");
}

// The colour sensor's response and the camera's balance ratios, as a table per channel, applied to the
// pixels of bands of the image from `from` into `to` (which may be the same); a mono image is copied.
class ImageDeveloper {
public:
    ImageDeveloper(const unsigned char* from, unsigned char* to, const CameraModel& sensor,
                   const std::array<float, 3>& ratios)
        : from_(from), to_(to), color_(sensor.color) {
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                table_[c][v] = static_cast<unsigned char>(std::min(255.0, v * (kSensorResponse[c] * ratios[c]) + 0.5));
    }

    void band(std::size_t first, std::size_t end) const {
        if (!color_) {
            if (from_ != to_) std::memcpy(to_ + first, from_ + first, end - first);
            return;
        }
        // Locals, so that the byte stores cannot make the compiler reload what they might alias.
        const unsigned char* source = from_ + 3 * first;
        unsigned char* target = to_ + 3 * first;
        const unsigned char(*lut)[256] = table_;
        for (std::size_t n = end - first; n > 0; --n, source += 3, target += 3) {
            const unsigned char r = lut[0][source[0]], g = lut[1][source[1]], b = lut[2][source[2]];
            target[0] = r;
            target[1] = g;
            target[2] = b;
        }
    }

private:
    const unsigned char* from_;
    unsigned char* to_;
    bool color_;
    unsigned char table_[3][256];
};

// When noise removal follows at once, it drops the weak points on its own pass over the points.
bool weak_with_clusters(const CaptureParams& p) {
    return p.noise_removal && p.reflection_threshold <= 0 && p.filter_range <= 0 && p.smoothness <= 0 && p.bilateral_kernel <= 0;
}

// The points a capture admits. The refused points' marks wait in the smoothing's scratch, whose use comes
// after they are dropped; without marks of another filter's, each row's are cleared just before a pass
// that applies the limits looks at it.
PointLimits capture_limits(const CaptureParams& p, const double* confidence, CaptureBuffers& b, int width) {
    unsigned char* refused = static_cast<unsigned char*>(b.scratch.data());
    PointLimits limits{confidence, std::max(p.confidence_threshold, p.phase_filter_range / 40.0), p.truncate_z_min,
                       p.truncate_z_max, refused, {}};
    if (p.stereo.edge_band <= 0)
        limits.mark_row = [refused, width](int row) { std::memset(refused + std::size_t(row) * width, 0, std::size_t(width)); };
    return limits;
}

// The noise removal's first pass on the render's threads, each band as soon as the render has made it:
// where the clusters are the first filter and the measurement's render makes the result.
struct EarlyClusters {
    PointLimits limits;
    SmallClusters clusters;
    RowsDone rows;

    EarlyClusters(const CaptureParams& p, PointGrid grid, const double* confidence, CaptureBuffers& b, double focal)
        : limits(capture_limits(p, confidence, b, grid.width)),
          clusters(grid, p.noise_distance, focal, p.noise_points, static_cast<int*>(b.clusters.data()),
                   static_cast<int*>(b.clusters.data()) + grid.size(), &limits, rows_of_tiles(grid.height)),
          rows{[this](int first_row, int end_row) { clusters.band(first_row, end_row); }, clusters.rows_per_band()} {}
    EarlyClusters(const EarlyClusters&) = delete;  // `rows` and `clusters` point into it
    EarlyClusters& operator=(const EarlyClusters&) = delete;

    static bool apply(const CaptureParams& p, bool image_only) {
        return !image_only && weak_with_clusters(p) && p.stereo.edge_band <= 0 && p.exposures.size() == 1 &&
               !p.stereo.fill_from_one_camera && p.stereo.partner == Zemb::CameraID_NONE;
    }

    // The bands' height: band_rows rounded up to whole rows of the renderer's tiles.
    static int rows_of_tiles(int rows) { return (band_rows(rows) + kTileRows - 1) / kTileRows * kTileRows; }
};

// The filters of the options, then `then` on each band of pixels once its points are final: on the last
// filter's pass over the points where that allows it, so that the points are not read once more. With
// `early`, the noise removal's first pass is done already.
void filter_points(const CaptureParams& p, PointGrid grid, const double* confidence, CaptureBuffers& b, double focal,
                   const BandWork& then, SmallClusters* early) {
    const bool then_with_clusters = p.noise_removal && p.downsample_distance <= 0;
    auto last_steps = [&] {
        if (p.downsample_distance > 0) downsample(grid, p.downsample_distance);
        if (!then_with_clusters) for_each_pixel_band(grid.width, grid.height, then);
    };
    if (early) {
        early->finish(then_with_clusters ? &then : nullptr);
        last_steps();
        return;
    }
    int* labels = static_cast<int*>(b.clusters.data());
    int* members = labels + grid.size();
    double* scratch = static_cast<double*>(b.scratch.data());
    PointLimits limits = capture_limits(p, confidence, b, grid.width);
    unsigned char* refused = limits.refused;
    const bool weak_with_clusters = zemb::weak_with_clusters(p);
    std::optional<SmallClusters> clusters;  // when their first pass runs on the surface test's
    if (p.stereo.edge_band > 0) {
        // The stereo edge marks come first, all of them: the surface test after them counts a marked point
        // as none, and the marked points go with the weak ones.
        // The noise scale of the surface test is gathered on the same pass, each band once it is marked.
        NoiseScale sampled(grid, confidence, refused);
        for_each_band(grid.height, [&](int first_row, int end_row) {
            mark_edge_rows(grid, p.stereo.edge_band, first_row, end_row, refused + std::size_t(first_row) * grid.width);
            sampled.rows(first_row, end_row);
        });
        // The surface test's marks go with the refused points, in the next byte per pixel of the scratch;
        // when noise removal follows at once, its first pass takes each band as soon as it is marked.
        unsigned char* discontinuous = refused + grid.size();
        limits.also_refused = discontinuous;
        std::optional<BandsDone> marked;
        if (weak_with_clusters) {
            clusters.emplace(grid, p.noise_distance, focal, p.noise_points, labels, members, &limits, band_rows(grid.height));
            marked = BandsDone{[&](int first_row, int end_row) { clusters->band(first_row, end_row); }, clusters->rows_per_band()};
        }
        mark_discontinuous_points(grid, confidence, INFINITY, discontinuous, refused, &sampled, marked ? &*marked : nullptr);
    }
    if (!weak_with_clusters) {
        if (p.stereo.edge_band <= 0) limits.refused = nullptr;
        drop_weak_points(grid, limits);
    }
    if (p.reflection_threshold > 0) drop_depth_outliers(grid, 2, 20.0 / p.reflection_threshold, labels);
    if (p.filter_range > 0) drop_discontinuous_points(grid, confidence, p.filter_range, labels);
    // Weak, Normal, Strong: windows of 5, 9 and 13 pixels, their Gaussian widening with the level.
    if (p.smoothness > 0) bilateral_depth(grid, 2 * p.smoothness, p.smooth_sigma * (1 + p.smoothness) / 2, 0.0, scratch);
    if (p.bilateral_kernel > 0) {
        const double space = p.bilateral_space_sigma > 0 ? p.bilateral_space_sigma : p.bilateral_kernel / 3.0;
        bilateral_depth(grid, p.bilateral_kernel / 2, space, p.bilateral_depth_sigma, scratch);
    }
    if (clusters)
        clusters->finish(then_with_clusters ? &then : nullptr);
    else if (p.noise_removal)
        drop_small_clusters(grid, p.noise_distance, focal, p.noise_points, labels, members, weak_with_clusters ? &limits : nullptr,
                            then_with_clusters ? &then : nullptr);
    last_steps();
}

// The maps that follow from the final points on the pixels first .. end: depth (0 where none),
// confidence (0 where dropped), unless normals are estimated normals of NaN, and where the partner sees
// each point when wanted.
void finish_maps(PointGrid grid, const CaptureOutput& out, bool clear_normals, const PartnerView* partner,
                 std::size_t first, std::size_t end) {
    const double* points = grid.points;
    double* confidence = out.confidence;
    auto depth_at = [&](std::size_t i) {
        const double z = points[3 * i + 2];
        if (z != z) confidence[i] = 0.0;
        return z == z ? z : 0.0;
    };
    // The depth map is only written: past the cache, in aligned pairs.
    std::size_t i = first;
    if (!aligned16(out.depth + i) && i < end) out.depth[i] = depth_at(i), ++i;
    for (; i + 2 <= end; i += 2) stream_pair(out.depth + i, depth_at(i), depth_at(i + 1));
    if (i < end) out.depth[i] = depth_at(i);
    stream_fence();
    if (clear_normals) stream_nan(out.normals + 3 * first, out.normals + 3 * end);
    if (partner) partner->see(grid, first, end, out.correspondence);
}

void apply(const Eigen::Matrix4d& t, PointGrid grid, double* normals) {
    const Eigen::Matrix3d r = t.topLeftCorner<3, 3>();
    const Eigen::Vector3d shift = t.topRightCorner<3, 1>();
    for_each_pixel_band(grid.width, grid.height, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            if (!grid.valid(i)) continue;
            Eigen::Map<Eigen::Vector3d> p(grid.points + 3 * i);
            p = r * p + shift;
            Eigen::Map<Eigen::Vector3d> n(normals + 3 * i);
            if (n.z() == n.z()) n = r * n;
        }
    });
}

// Everything after the exposures that makes the 3-D result: filters, maps, normals, correspondence and
// the custom transformation, and the image developed on the way, band by band on the pass that finishes
// the maps. False with the error set when the marker board is not found.
bool process_points(const Shot& shot, const CaptureParams& p, const TransformRequest& transform, CaptureBuffers& b,
                    const CaptureOutput& out, const ImageDeveloper& developer, SmallClusters* early) {
    const CameraModel& sensor = shot.sensor;
    PointGrid grid{sensor.width, sensor.height, out.points};
    std::optional<PartnerView> partner;
    if (out.correspondence) {
        const CameraModel& camera = *shot.device.camera(p.stereo.partner);
        partner.emplace(camera, camera.pose_in_left.inverse() * sensor.pose_in_left);
    }
    filter_points(p, grid, out.confidence, b, sensor.fx, [&](std::size_t first, std::size_t end) {
        developer.band(first, end);
        finish_maps(grid, out, !p.normals, partner ? &*partner : nullptr, first, end);
    }, early);
    if (p.normals) estimate_normals(grid, p.normal_radius, out.normals);

    Eigen::Matrix4d to_output = Eigen::Matrix4d::Identity();
    const Eigen::Matrix4d custom = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(transform.matrix);
    if (transform.frame == TransformFrame::Board) {
        Eigen::Matrix4d board_from_camera;
        if (!find_board(shot.op, shot.scene, sensor, out.image, shot.channels, grid, board_from_camera)) return false;
        to_output = custom * board_from_camera;
    } else if (transform.frame == TransformFrame::Camera) {
        to_output = custom;
    } else if (!p.to_camera_frame) {
        to_output = sensor.pose_in_left;
    }
    if (!to_output.isIdentity(0)) apply(to_output, grid, out.normals);
    return true;
}

// A staged capture's result into the frame.
void commit(const CaptureOutput& out, const Frame& frame, const StereoRequest& stereo, bool image_only, std::size_t pixels) {
    std::memcpy(frame.image().data(), out.image, frame.image().bytes());
    if (image_only) return;
    std::memcpy(frame.points().point_data(), out.points, 3 * pixels * sizeof(double));
    std::memcpy(frame.points().normal_data(), out.normals, 3 * pixels * sizeof(double));
    std::memcpy(frame.depth().data(), out.depth, pixels * sizeof(double));
    std::memcpy(frame.confidence().data(), out.confidence, pixels * sizeof(double));
    if (stereo.correspondence) std::memcpy(stereo.correspondence, out.correspondence, 2 * pixels * sizeof(double));
}

}  // namespace

bool capture_frame(const char* op, CameraCore& camera, const CaptureParams& p, const TransformRequest& transform,
                   bool image_only, bool to_frame) {
    if (!camera.ready_to_capture(op)) return false;
    const double started = device_now();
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
    const Frame& frame = p.stereo.frame ? *p.stereo.frame : camera.frame;

    // A trial stays in the work buffers; so does a capture that can fail after its exposures, until the end.
    const bool staged = !to_frame || transform.frame == TransformFrame::Board;
    CaptureOutput out;
    if (!choose_output(op, b, frame, staged, image_only, pixels, channels, p.stereo, out)) return false;
    // A 2-D image of its own is rendered before the measurement, so it waits in work memory unless it is
    // all the capture takes.
    unsigned char* image = image_only || image_from_3d(p, image_only) ? out.image : sized<unsigned char>(b.image, pixels * channels);
    const bool filters_ready = image_only || (sized<int>(b.clusters, 2 * pixels) && sized<double>(b.scratch, pixels));
    if (!image || !filters_ready) return fail(Zemb::Error_OutOfMemory, op, "no memory for the capture's work buffers");

    const Shot shot{op, *scene, device, camera.device_pose(), camera.device_heat(), measuring, sensor, channels};
    MeasurementRecord record{scene, shot.pose, measuring, p.stereo.partner, noise_enabled(), {}, {}};
    std::optional<EarlyClusters> early;
    if (EarlyClusters::apply(p, image_only)) early.emplace(p, PointGrid{sensor.width, sensor.height, out.points}, out.confidence, b, sensor.fx);
    if (!expose(shot, p, image_only, b, out, image, record, early ? &early->rows : nullptr)) return false;
    const ImageDeveloper developer(image, out.image, sensor, camera.balance_ratios());
    if (image_only) for_each_pixel_band(sensor.width, sensor.height, [&](std::size_t first, std::size_t end) { developer.band(first, end); });
    else if (!process_points(shot, p, transform, b, out, developer, early ? &early->clusters : nullptr)) return false;

    // Everything worked: the frame takes the result.
    if (staged && to_frame) commit(out, frame, p.stereo, image_only, pixels);
    if (to_frame && !image_only) {
        camera.captured = true;
        camera.measurement = std::move(record);
    }

    const double frame_bytes = double(pixels) * (channels + (image_only ? 0 : 8 * 8));
    double seconds = camera.transfer_seconds(frame_bytes);
    // An exposure time unit is 0.1 ms of each projected picture.
    if (!image_only)
        for (const ExposureValues& e : p.exposures)
            seconds += 1e-4 * e.exposure_time * mode_pictures(device, p.mode) * e.scans;
    seconds += 1e-4 * p.exposure_2d.exposure_time * (image_only || p.separate_2d);
    camera.finish_capture(image_only ? p.exposure_2d.brightness * p.exposure_2d.exposure_time : capture_light(device, p), seconds, started);
    return true;
}

}  // namespace zemb
