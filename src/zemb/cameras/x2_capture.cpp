// X2 captures. A point is triangulated where both cameras and the projector see the surface: the renderer
// measures the reference camera's pixels that its partner sees too. What two cameras add on top of that
// is done here: filling one-camera holes from that camera and the projector, removing mixed pixels at
// depth edges, the correspondence map, images of every camera and the frames of the custom
// transformation.
#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "cameras/device_clock.h"
#include "cameras/x2_camera.h"
#include "cameras/x2_stereo.h"
#include "core/quoted.h"
#include "world/lens.h"
#include "world/render.h"

namespace zemb {
namespace {

using Options = Zemb::X2::CaptureOptions;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Structured light: phase-shifted fringes and Gray codes projected for one 3-D exposure.
constexpr int kPatterns = 12;

// Every id other than Right gets Right as its partner, so the result is never NONE or Extra.
Zemb::CameraID partner_of(Zemb::CameraID camera) {
    return camera == Zemb::CameraID_Right ? Zemb::CameraID_Left : Zemb::CameraID_Right;
}

// True means the camera is free. Otherwise the Busy error is recorded and fail's false is passed
// on.
bool not_scanning(const char* op, const X2Camera& camera) {
    if (!camera.scanning) return true;
    return fail(Zemb::Error_Busy, op, "a fixed line scan is running; StopFixedLineScan ends it");
}

// Everything a capture checks before its first exposure.
bool ready(const char* op, X2Camera& camera, const Options& options) {
    // The chain stops at the first check that fails, so a later check cannot replace its error.
    return camera.core.check_options(op, camera.table, &options) && camera.core.ready_to_capture(op) &&
           not_scanning(op, camera);
}

// Sets only the size and the image. A caller that wants points, depth, confidence or normals adds
// those pointers itself, as x2_capture does. The pointers borrow the frame's memory, so the frame
// must outlive the render.
RenderTargets targets_of(Frame& frame, const CameraModel& sensor) {
    RenderTargets t;
    t.width = sensor.width;
    t.height = sensor.height;
    t.image = frame.image().data();
    t.image_channels = sensor.color ? 3 : 1;
    return t;
}

// Renders the image of `cid` alone into its frame.
bool render_image(const char* op, X2Camera& camera, Zemb::CameraID cid, const RenderSettings& settings,
                  const Eigen::Matrix4d& pose) {
    // Works on a copy, so the caller's settings still ask for points and name the partner when the
    // next camera is rendered.
    RenderSettings image_only = settings;
    image_only.want_points = false;
    image_only.partner = Zemb::CameraID_NONE;
    // Both callers establish beforehand that the device has this camera, because the pointer is
    // dereferenced here.
    const CameraModel& sensor = *camera.core.device->camera(cid);
    RenderTargets t = targets_of(*camera.frame_of(op, cid), sensor);
    return render(op, *current_scene(), *camera.core.device, pose, cid, image_only, next_noise_seed(), t);
}

// The seconds a real device needs: every exposure of every pattern, then the frames over the link.
double device_seconds(const X2Camera& camera, const Options& o, int exposures, double bytes) {
    // The exposure is in milliseconds, hence the 1e-3. One exposure with scan_times 2 and
    // exposure_time_3d 20 takes 1 * 2 * 12 * 20 * 1e-3 = 0.48 s, plus the transfer.
    return exposures * o.scan_times * kPatterns * o.exposure_time_3d * 1e-3 + camera.core.transfer_seconds(bytes);
}

}  // namespace

// Renders into the reference camera's frame and then edits those buffers in place, so the order of
// the steps matters: holes are filled, edges removed, correspondences computed, and only then are
// the points moved to the custom frame. Any failure returns false before finish_capture is
// reached.
bool x2_capture(const char* op, X2Camera& camera, const Options& options) {
    if (!ready(op, camera, options)) return false;
    const double started = device_now();
    const VirtualDevice& device = *camera.core.device;
    const Zemb::CameraID reference = options.transform_to_camera;
    const CameraModel& sensor = *device.camera(reference);
    Frame& frame = *camera.frame_of(op, reference);
    const Eigen::Matrix4d pose = camera.core.device_pose();

    // Refused before the first render writes into the frame's buffers.
    if (!custom_transform_usable(op, camera.core.transform())) return false;
    RenderSettings settings = x2_exposure(options, false);
    settings.want_image = options.enable_2d_in_capture;
    settings.partner = partner_of(reference);
    RenderTargets t = targets_of(frame, sensor);
    t.points = frame.points().point_data();
    t.depth = frame.depth().data();
    t.confidence = frame.confidence().data();
    t.normals = frame.points().normal_data();
    // Holding the pointer keeps one scene for both point renders, so holes are filled from the
    // same scene the other pixels were measured in.
    const std::shared_ptr<const Scene> scene = current_scene();
    if (!render(op, *scene, device, pose, reference, settings, next_noise_seed(), t)) return false;

    if (options.pointcloud_completion) {
        // Pixels the partner cannot see, measured by the reference camera and the projector alone.
        StereoScratch& one_camera = camera.scratch;
        // Must come before targets(), which hands out raw pointers into these vectors.
        one_camera.resize(sensor);
        // Without a partner the render no longer drops points that only the reference camera sees.
        // The image is switched off because the first render has already made it.
        RenderSettings alone = settings;
        alone.partner = Zemb::CameraID_NONE;
        alone.want_image = false;
        RenderTargets a = one_camera.targets(sensor);
        if (!render(op, *scene, device, pose, reference, alone, next_noise_seed(), a)) return false;
        fill_holes(t, a);
    }
    // Runs after the filling, so filled points are tested for depth edges too.
    remove_edge_points(t, options.edge_noise_reduction_threshold);
    // Normals are rendered in any case and blanked here when not wanted. apply_custom_transform
    // skips NaN normals, so they stay blank.
    if (!options.calc_normal) std::fill_n(t.normals, frame.points().values(), kNaN);

    double* correspondence = camera.correspondence_of(reference).map().data();
    const std::size_t pixels = std::size_t(sensor.width) * std::size_t(sensor.height);
    // Needs the points still in the reference camera's frame, so it has to precede the custom
    // transformation. When switched off, both values of each pixel become NaN, so no map of an
    // earlier capture remains.
    if (options.correspond2d)
        correspond(t, *device.camera(partner_of(reference)), partner_pose(device, reference), correspondence);
    else
        std::fill_n(correspondence, pixels * 2, kNaN);

    apply_custom_transform(device, reference, camera.core.transform(), t);
    if (options.enable_2d_in_capture) {
        // The reference camera's image came with the first render. A camera the device does not
        // have is skipped without an error.
        for (Zemb::CameraID other : {partner_of(reference), Zemb::CameraID_Extra})
            if (device.camera(other) && !render_image(op, camera, other, settings, pose)) return false;
    }
    // Changed only once every render has succeeded.
    camera.reference = reference;
    // Counts 42 bytes per pixel, so a 1000 x 1000 sensor gives 42,000,000.
    const double bytes = double(pixels) * (2 + 8 * 5);
    camera.core.finish_capture(options.projector_brightness * options.exposure_time_3d * kPatterns * options.scan_times,
                               device_seconds(camera, options, 1, bytes), started);
    return true;
}

// Takes an image with one camera and touches neither the point buffers nor camera.reference.
// sensor_of comes first, so an unusable `cid` is reported before the options are checked.
bool x2_capture_2d(const char* op, X2Camera& camera, Zemb::CameraID cid, const Options& options) {
    if (!camera.sensor_of(op, cid) || !ready(op, camera, options)) return false;
    const double started = device_now();
    const RenderSettings settings = x2_exposure(options, true);
    if (!render_image(op, camera, cid, settings, camera.core.device_pose())) return false;
    const CameraModel& sensor = *camera.core.device->camera(cid);
    // With the projector off the capture reports no light at all, whatever the brightness option
    // says.
    const double light = options.use_projector_capturing_2d_image ? options.projector_brightness * options.exposure_time_2d : 0;
    camera.core.finish_capture(light, options.exposure_time_2d * 1e-3 +
                                          camera.core.transfer_seconds(double(sensor.width) * sensor.height),
                               started);
    return true;
}

// Prepares everything that can fail before it touches the camera's scan state, then replaces the
// old scan and marks the camera as scanning. From then on ready() refuses captures.
bool x2_start_line_scan(const char* op, X2Camera& camera, const Options& options) {
    const VirtualDevice& device = *camera.core.device;
    if (!camera.core.check_options(op, camera.table, &options) || !camera.core.ready_to_capture(op)) return false;
    if (!(device.capture_modes & Zemb::CaptureMode_FixedLineScan))
        return fail(Zemb::Error_NotSupported, op, quoted_text(device.name) + " has no FixedLineScan mode");
    if (camera.scanning)
        return fail(Zemb::Error_Busy, op, "a fixed line scan is already running; StopFixedLineScan ends it");
    // The limits are compared only when both are positive: 500 with a maximum of 400 is refused,
    // while 500 with a maximum of 0 passes.
    if (options.line_scanner_min_distance > 0 && options.line_scanner_max_distance > 0 &&
        options.line_scanner_min_distance > options.line_scanner_max_distance)
        return fail(Zemb::Error_InvalidArgument, op,
                    "line_scanner_min_distance " + std::to_string(options.line_scanner_min_distance) +
                        " is beyond line_scanner_max_distance " + std::to_string(options.line_scanner_max_distance));

    SweepView view;
    // Rendered before the old scan is dropped, so a failure here leaves that scan in place.
    if (!sweep_view(op, camera, options, view)) return false;
    SweepSettings sweep;
    // Turns the position into a fraction: 32768 becomes 0.5.
    sweep.start = options.line_scanner_laser_position / 65536.0;
    sweep.seconds = options.line_scanner_scan_time_ms * 1e-3;
    // Milliseconds times 1000 over microseconds per line: 2000 ms at 500 us gives 4000 lines. The
    // division rounds down, and the minimum of 1 covers an exposure longer than the whole scan.
    sweep.lines = std::max(1L, long(options.line_scanner_scan_time_ms) * 1000L / options.line_scanner_exposure_time_us);
    sweep.min_distance = options.line_scanner_min_distance;
    sweep.max_distance = options.line_scanner_max_distance;
    sweep.brightness_threshold = options.line_scanner_brightness_threshold;
    camera.scan.reset();  // the last scan's thread and memory go before the next ones come
    camera.scan = std::make_unique<LineScan>(std::move(view), sweep);
    camera.scanning = true;
    return true;
}

}  // namespace zemb

namespace Zemb {

// The prefix is joined to the name by literal concatenation, so `name` must be a string literal.
#define PENDING(Result, name) return zemb::not_implemented<Result>("X2::" name)

bool X2::SaveEncodedImagesData(const char*) { PENDING(bool, "SaveEncodedImagesData"); }
bool X2::AutoWhiteBalance(int, const CaptureOptions&, const ROI&) { PENDING(bool, "AutoWhiteBalance"); }
bool X2::GetAutoCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoCaptureSetting"); }
bool X2::GetAutoHdrCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoHdrCaptureSetting"); }
bool X2::GetAutoNoiseRemovalSetting(CaptureOptions&) { PENDING(bool, "GetAutoNoiseRemovalSetting"); }

}  // namespace Zemb
