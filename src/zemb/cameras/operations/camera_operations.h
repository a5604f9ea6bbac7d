// The public operations both camera kinds share, written once. Each finds the camera of its kind by
// handle, takes the camera's lock and asks the camera core; `Camera` is X1Camera or X2Camera, whose
// `core`, `table` (option table), `current` (options of Capture without options) and `params(options)`
// (the capture parameters of an option record) they use.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "cameras/capture/encoded_images.h"
#include "cameras/core/auto_settings.h"
#include "cameras/core/roi_rules.h"
#include "cameras/operations/camera_access.h"

namespace zemb {
namespace camera_operations {

// Without the camera's lock: the open state is the device's to guard, and a query must not wait for a
// capture in another thread.
template <typename Camera>
bool is_open(const char* op, const Zemb::HandleValue& handle) {
    // The shared pointer keeps the camera alive through this call even if another thread removes
    // it from the registry meanwhile.
    std::shared_ptr<Camera> camera = Camera::registry().find(handle);
    if (!camera)
        return fail(Zemb::Error_InvalidHandle, op, std::string("invalid or destroyed ") + Camera::kKind + " camera handle");
    // The error is cleared even when the answer is no, so false with no error means a closed
    // camera and false with Error_InvalidHandle means no camera.
    succeed();
    return camera->core.is_open();
}

// The options of a capture that succeeded become the camera's current ones: what Capture() without
// options and SaveSettingToFile use. True, to end a successful capture's condition.
template <typename Camera, typename Options>
bool keep_as_current(Camera& camera, const Options& opts) {
    // Call it with the camera's lock held, as the capture lambdas do, since current is read under
    // that lock elsewhere.
    camera.current = opts;
    return true;
}

// Makes no open check of its own, so the question reaches the core for a closed camera too.
// with_camera clears the last error on a true answer and leaves it alone on a false one.
template <typename Camera>
bool physically_connected(const char* op, const Zemb::HandleValue& handle) {
    return with_camera<Camera>(op, handle, false, [](Camera& c) { return c.core.physically_connected(); });
}

// The fraction is not checked here; it goes to the core as given, once the camera is known to be
// open.
template <typename Camera>
bool set_bandwidth(const char* op, const Zemb::HandleValue& handle, float fraction) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) { return c.core.set_bandwidth(op, fraction); });
}

// The options are copied into a CustomTransform before the lock is taken, so the lock covers just
// the handover to the core.
template <typename Camera, typename Options>
bool set_custom_transformation(const char* op, const Zemb::HandleValue& handle, const Options& opts) {
    CustomTransform transform;
    transform.coordinate = opts.coordinate_select;
    // The byte count comes from opts.transform, so the matrix must have the same element type and
    // at least as many elements, in the same order.
    std::memcpy(transform.matrix.data(), opts.transform, sizeof opts.transform);
    return when_camera_open<Camera>(op, handle, [&](Camera& c) { return c.core.set_transform(op, transform); });
}

// Copies the core's transform out while the lock is held. When the handle is invalid or the camera
// is closed, opts keeps its old contents.
template <typename Camera, typename Options>
bool custom_transformation(const char* op, const Zemb::HandleValue& handle, Options& opts) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) {
        // A reference into the core, valid to read only inside this lambda, where the lock is
        // held.
        const CustomTransform& t = c.core.transform();
        opts.coordinate_select = static_cast<decltype(opts.coordinate_select)>(t.coordinate);
        std::memcpy(opts.transform, t.matrix.data(), sizeof opts.transform);
        return true;
    });
}

// The core's getter gives no success value, so the lambda returns true itself; otherwise
// with_camera would not clear the last error. size is untouched when the camera is not open.
template <typename Camera>
bool camera_resolution(const char* op, const Zemb::HandleValue& handle, Zemb::Size& size) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) {
        c.core.resolution(size);
        return true;
    });
}

// Reads the temperature under the lock; celsius keeps its old value when the camera is not open.
template <typename Camera>
bool projector_temperature(const char* op, const Zemb::HandleValue& handle, float& celsius) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) {
        celsius = c.core.projector_temperature();
        return true;
    });
}

// The limits come from the device's description, not from the current settings. Both places are
// required: if either pointer is null, two_outputs writes neither and sets Error_InvalidArgument.
template <typename Camera>
bool exposure_time_range(const char* op, const Zemb::HandleValue& handle, int* min, int* max) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) {
        return two_outputs(op, min, max, c.core.device->limits.exposure_min, c.core.device->limits.exposure_max);
    });
}

// Same rules as exposure_time_range: both pointers are needed, or nothing is written.
template <typename Camera>
bool gain_range(const char* op, const Zemb::HandleValue& handle, float* min, float* max) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) {
        const SensorLimits& l = c.core.device->limits;
        // The casts are needed because two_outputs deduces a single type T from the pointers and
        // the values together; a limit of another type would not compile against float*.
        return two_outputs(op, min, max, float(l.gain_min), float(l.gain_max));
    });
}

// Works as gain_range does, on the gamma limits, with the casts there for the same reason.
template <typename Camera>
bool gamma_range(const char* op, const Zemb::HandleValue& handle, float* min, float* max) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) {
        const SensorLimits& l = c.core.device->limits;
        return two_outputs(op, min, max, float(l.gamma_min), float(l.gamma_max));
    });
}

// Has no open check here; whether a closed camera may save is left to the core. c.table describes
// the layout of the record behind &opts, so Options must be the record type that table was made
// for.
template <typename Camera, typename Options>
bool save_capture_options(const char* op, const Zemb::HandleValue& handle, const Options& opts) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) { return c.core.save_device_options(op, c.table, &opts); });
}

// The loaded options also become the camera's current ones.
template <typename Camera, typename Options>
bool load_capture_options(const char* op, const Zemb::HandleValue& handle, Options& opts) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) {
        // Loading goes into a copy that starts from the current options. A load that fails part
        // way therefore changes neither c.current nor the caller's opts, and both are assigned
        // together after success.
        Options loaded = c.current;
        if (!c.core.load_device_options(op, c.table, &loaded, sizeof loaded)) return false;
        c.current = loaded;
        opts = loaded;
        return true;
    });
}

// Loads straight into c.current without a working copy, unlike load_capture_options, and hands
// nothing back. The new values show up in the next capture made without options.
template <typename Camera>
bool load_settings(const char* op, const Zemb::HandleValue& handle, const char* path) {
    return with_camera<Camera>(
        op, handle, false, [&](Camera& c) { return c.core.load_settings(op, path, c.table, &c.current, sizeof c.current); });
}

// Writes c.current, which is what the last successful capture with options, or the last load, left
// there. Options a caller has filled in but not yet used are not part of it.
template <typename Camera>
bool save_settings(const char* op, const Zemb::HandleValue& handle, const char* path) {
    return with_camera<Camera>(op, handle, false,
                               [&](Camera& c) { return c.core.save_settings(op, path, c.table, &c.current); });
}

// Tests the region without changing it; adjust_roi is the one that returns a corrected region.
template <typename Camera>
bool check_roi(const char* op, const Zemb::HandleValue& handle, const Zemb::ROI& roi) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) { return c.core.check_roi(op, roi); });
}

// The nearest valid region; all zero with the error set when the camera is not open.
template <typename Camera>
Zemb::ROI adjust_roi(const char* op, const Zemb::HandleValue& handle, const Zemb::ROI& roi) {
    Zemb::ROI adjusted;
    when_camera_open<Camera>(op, handle, [&](Camera& c) {
        // The zemb:: prefix is needed: inside this function the plain name finds the template of
        // the same name in camera_operations and looks no further. roi_range below qualifies its
        // call for the same reason.
        adjusted = zemb::adjust_roi(roi, c.core.sensor.width, c.core.sensor.height);
        return true;
    });
    return adjusted;
}

// The range follows from the width and height of this camera's sensor alone, and range is left as
// it was when the camera is not open.
template <typename Camera>
bool roi_range(const char* op, const Zemb::HandleValue& handle, Zemb::ROIRange& range) {
    return when_camera_open<Camera>(op, handle, [&](Camera& c) {
        range = zemb::roi_range(c.core.sensor.width, c.core.sensor.height);
        return true;
    });
}

// to_open picks the direction, and wait tells the core whether to wait for the movement. The
// camera's lock is held for the whole call, so other locked operations on this camera queue behind
// a waiting move.
template <typename Camera>
bool move_cover(const char* op, const Zemb::HandleValue& handle, bool to_open, bool wait) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) { return c.core.move_cover(op, to_open, wait); });
}

// Like the other cover operations, it makes no open check here and leaves that decision to the
// core.
template <typename Camera>
bool reset_cover(const char* op, const Zemb::HandleValue& handle) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) { return c.core.reset_cover(op); });
}

// Takes the camera's lock, so it cannot report in the middle of a cover call that holds the lock
// while waiting.
template <typename Camera>
bool cover_status(const char* op, const Zemb::HandleValue& handle, Zemb::ProtectiveCoverStatus& status) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) { return c.core.cover_status(op, status); });
}

// --- settings worked out from trial captures (cameras/core/auto_settings.h) -----------------------------

template <typename Camera, typename Options>
bool auto_capture_setting(const char* op, const Zemb::HandleValue& handle, Options& opts, const Zemb::ROI& roi) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) {
        // The checks run before any trial capture and stop at the first failure, so unusable
        // options or regions cost no capture time.
        if (!not_scanning(op, c) || !c.core.check_options(op, c.table, &opts) || !c.core.check_roi(op, roi)) return false;
        int exposure;
        if (!auto_exposure(op, c.core, c.params(opts), roi, exposure)) return false;
        // opts is written only after the search has succeeded. Setting the HDR count to 0 leaves
        // the single exposure found here as the one the options ask for.
        opts.exposure_time_3d = exposure;
        opts.hdr_exposure_times = 0;
        return true;
    });
}

// Finds several exposure times instead of one and writes them as the HDR list. The order is the
// same as in auto_capture_setting: checks, trial captures, then opts, so a failure leaves opts
// unchanged.
template <typename Camera, typename Options>
bool auto_hdr_capture_setting(const char* op, const Zemb::HandleValue& handle, Options& opts, const Zemb::ROI& roi) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) {
        if (!not_scanning(op, c) || !c.core.check_options(op, c.table, &opts) || !c.core.check_roi(op, roi)) return false;
        HdrExposures hdr;
        if (!auto_hdr_exposures(op, c.core, c.params(opts), roi, hdr)) return false;
        opts.hdr_exposure_times = hdr.count;
        // All three slots are filled even when hdr.count is smaller. Gain and brightness are
        // copied from the single-exposure fields, so the entries differ in exposure time, and in
        // scan times where the caller set them.
        for (int i = 0; i < 3; ++i) {
            opts.hdr_exposure_time_content[i] = hdr.times[i];
            opts.hdr_gain_content[i] = opts.gain_3d;
            opts.hdr_projector_brightness_content[i] = opts.projector_brightness;
            // Raises an unset or negative scan count to 1 and keeps larger ones: 0 becomes 1, 4
            // stays 4.
            opts.hdr_scan_times_content[i] = std::max(1, opts.hdr_scan_times_content[i]);
        }
        return true;
    });
}

// Takes no region, unlike the other automatic settings, so there is no region check.
template <typename Camera, typename Options>
bool auto_noise_removal_setting(const char* op, const Zemb::HandleValue& handle, Options& opts) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) {
        if (!not_scanning(op, c) || !c.core.check_options(op, c.table, &opts)) return false;
        NoiseRemoval removal;
        if (!auto_noise_removal(op, c.core, c.params(opts), removal)) return false;
        // Automatic removal is switched off as the explicit distance and point number are written,
        // so the options do not ask for both.
        opts.use_auto_noise_removal = false;
        opts.noise_removal_distance = removal.distance;
        opts.noise_removal_point_number = removal.points;
        return true;
    });
}

// opts is const here: the balance that is found is not returned through it. rounds goes to the
// worker unchecked.
template <typename Camera, typename Options>
bool auto_white_balance(const char* op, const Zemb::HandleValue& handle, int rounds, const Options& opts,
                        const Zemb::ROI& roi) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) {
        // The open check comes first, so a closed camera is reported as such before its options or
        // region are judged.
        if (!c.core.require_open(op) || !not_scanning(op, c)) return false;
        if (!c.core.check_options(op, c.table, &opts) || !c.core.check_roi(op, roi)) return false;
        return zemb::auto_white_balance(op, c.core, c.params(opts), roi, rounds);
    });
}

// The pattern pictures of the last 3-D capture (cameras/capture/encoded_images.h).
template <typename Camera>
bool save_encoded_images(const char* op, const Zemb::HandleValue& handle, const char* path) {
    // Reads the core under the lock, so a capture in another thread cannot replace the pictures
    // while they are being written.
    return with_camera<Camera>(op, handle, false, [&](Camera& c) { return zemb::save_encoded_images(op, path, c.core); });
}

}  // namespace camera_operations
}  // namespace zemb
