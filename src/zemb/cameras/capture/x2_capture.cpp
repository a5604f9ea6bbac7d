// X2 captures on the shared capture pipeline: measured by the reference camera where its partner and the
// projector see the surface too, then the images of the other cameras; images per camera; the fixed
// line scan's start.
#include <algorithm>

#include "cameras/capture/replay_frames.h"
#include "cameras/capture/row_bands.h"
#include "cameras/core/stream_stores.h"
#include "cameras/core/x2_camera.h"
#include "core/quoted.h"
#include "system/recording.h"

namespace zemb {
namespace {

using Options = Zemb::X2::CaptureOptions;

// The 2-D image of a camera other than the one the pipeline measured with, into its frame.
bool capture_image(const char* op, X2Camera& camera, Zemb::CameraID cid, const CaptureParams& params) {
    // The device must have a camera `cid`, as its model is dereferenced here; x2_capture tests
    // that before it calls.
    const VirtualDevice& device = *camera.core.device;
    const CameraModel& sensor = *device.camera(cid);
    RenderTargets t;
    t.width = sensor.width;
    t.height = sensor.height;
    t.image = camera.frame(cid).image().data();
    t.image_channels = sensor.color ? 3 : 1;
    // image_settings switches the points and the partner off, so the image is the one target to
    // fill in, and it goes straight into the camera's frame without a work buffer.
    RenderSettings settings = image_settings(device, params);
    settings.heat = camera.core.device_heat();
    return render(op, *current_scene(), device, camera.core.device_pose(), cid, settings, next_noise_seed(), t);
}

// No correspondence wanted: the reference camera's map reads NaN (kNoCorrespondence), written on the
// renderer's threads past the cache.
void clear_correspondence(MapData& map, const CameraModel& sensor) {
    // The map holds two doubles per pixel, so a band of pixels [first, end) covers the values from
    // 2 * first up to 2 * end.
    double* values = map.data();
    for_each_pixel_band(sensor.width, sensor.height,
                        [&](std::size_t first, std::size_t end) { stream_nan(values + 2 * first, values + 2 * end); });
}

}  // namespace

// Measures with the camera that transform_to_camera names. The 3-D capture runs first and the
// images of the other cameras follow, so a failure in one of those returns false with the
// reference camera's frame already filled.
bool x2_capture(const char* op, X2Camera& camera, const Options& options) {
    if (!camera.core.check_options(op, camera.table, &options) || !not_scanning(op, camera)) return false;
    const VirtualDevice& device = *camera.core.device;
    if (device.recording) {
        // The maps were measured in the recorded reference camera's frame, and nothing can move them.
        const Zemb::CameraID recorded = device.recording->reference;
        if (options.transform_to_camera != recorded)
            return fail(Zemb::Error_NotSupported, op,
                        std::string("the recording measured in the ") + camera_name(recorded) + "'s frame: transform_to_camera " +
                            std::to_string(unsigned(options.transform_to_camera)) + " asks for another");
        // The replay writes the recorded reference's frame, its partner's frame and the
        // reference's correspondence map.
        camera.measured_with(recorded);
        return replay_capture(op, camera.core, {&camera.frame(recorded), &camera.frame(partner_of(recorded)),
                                                &camera.correspondence_of(recorded).map()});
    }
    const Zemb::CameraID reference = options.transform_to_camera;
    const CaptureParams params = x2_params(camera, options);
    const TransformRequest transform = x2_transform(device, reference, camera.core.transform());
    if (!capture_frame(op, camera.core, params, transform, false)) return false;
    // Set only once the capture has succeeded, so a failed one leaves the camera that measured
    // last as it was.
    camera.measured_with(reference);
    // Without correspond2d, x2_params leaves the correspondence target null and the pipeline does
    // not write the map. Clearing it keeps an earlier capture's values from passing for this
    // one's.
    if (!options.correspond2d) clear_correspondence(camera.correspondence_of(reference).map(), *device.camera(reference));
    // Extra is passed over on a device that has none, and the partner when the parameters already
    // carry a target for its image.
    if (options.enable_2d_in_capture)
        for (Zemb::CameraID other : {partner_of(reference), Zemb::CameraID_Extra})
            if (device.camera(other) && !(other == params.stereo.partner && params.stereo.partner_image) &&
                !capture_image(op, camera, other, params))
                return false;
    return true;
}

// Takes the image of one named camera. On a live device the reference camera of the options does
// not matter, as the parameters are pointed at `cid` below.
bool x2_capture_2d(const char* op, X2Camera& camera, Zemb::CameraID cid, const Options& options) {
    if (!camera.sensor_of(op, cid)) return false;
    if (!camera.core.check_options(op, camera.table, &options) || !not_scanning(op, camera)) return false;
    // The recorded reference's frame goes in the first target and another camera's in the second;
    // the one not asked for stays null.
    if (const Recording* recording = camera.core.device->recording.get()) {
        const bool measured = cid == recording->reference;
        return replay_capture(op, camera.core, {measured ? &camera.frame(cid) : nullptr, measured ? nullptr : &camera.frame(cid),
                                                nullptr, true});
    }
    // x2_params aims the request at transform_to_camera, so camera and frame must both be
    // replaced: changing one alone would write one sensor's image into another's frame. The
    // transformation can stay empty, since an image-only capture has no points to move.
    CaptureParams params = x2_params(camera, options);
    params.stereo.camera = cid;
    params.stereo.frame = &camera.frame(cid);
    return capture_frame(op, camera.core, params, TransformRequest(), true);
}

// Checks everything that can refuse the scan before it touches the scan that is there.
// ready_to_capture is asked here because no capture_frame runs to ask it.
bool x2_start_line_scan(const char* op, X2Camera& camera, const Options& options) {
    const VirtualDevice& device = *camera.core.device;
    if (!camera.core.check_options(op, camera.table, &options) || !camera.core.ready_to_capture(op)) return false;
    if (device.recording) return fail(Zemb::Error_NotSupported, op, "a recording holds no line scans to replay");
    if (!(device.capture_modes & Zemb::CaptureMode_FixedLineScan))
        return fail(Zemb::Error_NotSupported, op, quoted_text(device.name) + " has no FixedLineScan mode");
    if (camera.scanning)
        return fail(Zemb::Error_Busy, op, "a fixed line scan is already running; StopFixedLineScan ends it");
    // The limits are compared only when both are above zero: 500 and 300 are refused, while 500
    // and 0 pass.
    if (options.line_scanner_min_distance > 0 && options.line_scanner_max_distance > 0 &&
        options.line_scanner_min_distance > options.line_scanner_max_distance)
        return fail(Zemb::Error_InvalidArgument, op,
                    "line_scanner_min_distance " + std::to_string(options.line_scanner_min_distance) +
                        " is beyond line_scanner_max_distance " + std::to_string(options.line_scanner_max_distance));

    // The view is rendered before the old scan is reset, so a failed render leaves the camera's
    // scan state unchanged.
    SweepView view;
    if (!sweep_view(op, camera, options, view)) return false;
    SweepSettings sweep;
    // The laser position becomes a fraction of 65536: 32768 starts the sweep at 0.5.
    sweep.start = options.line_scanner_laser_position / 65536.0;
    sweep.seconds = options.line_scanner_scan_time_ms * 1e-3;
    // Scan time in microseconds over exposure time, rounded down: 1000 ms at 300 us gives 3333
    // lines. A scan shorter than one exposure would give 0, hence the minimum of 1.
    sweep.lines = std::max(1L, long(options.line_scanner_scan_time_ms) * 1000L / options.line_scanner_exposure_time_us);
    sweep.min_distance = options.line_scanner_min_distance;
    sweep.max_distance = options.line_scanner_max_distance;
    sweep.brightness_threshold = options.line_scanner_brightness_threshold;
    camera.scan.reset();  // the last scan's thread and memory go before the next ones come
    camera.scan = std::make_unique<LineScan>(std::move(view), sweep);
    // Set last, once the scan exists; from here on a second start is refused as busy.
    camera.scanning = true;
    return true;
}

}  // namespace zemb
