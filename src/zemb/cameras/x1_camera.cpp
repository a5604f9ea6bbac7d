// Zemb::X1: each operation finds its camera, takes the camera's lock and asks the camera core.
#include "cameras/x1_camera.h"

#include <cstring>

#include "cameras/roi_rules.h"
#include "core/lifecycle.h"
#include "core/quoted.h"
#include "core/resource_store.h"
#include "system/devices.h"
#include "system/system_state.h"

namespace zemb {
namespace {

// Empties the registry, after which old handles find no camera. An operation still running holds
// its own shared pointer from with_x1, so its camera lives until it returns.
void release_all_cameras() { x1_cameras().clear(); }
ShutdownStep release_cameras_on_shutdown(&release_all_cameras);

using Camera = X1Camera;

// An operation that needs the camera open.
template <typename Work>
bool when_open(const char* op, const Zemb::HandleValue& handle, Work work) {
    // The open test and the work run under one hold of the camera's lock, so X1::Close, which
    // takes the same lock, cannot come between them. When the test fails, && skips the work and
    // the error from the test stands.
    return with_x1(op, handle, false, [&](Camera& c) { return c.core.require_open(op) && work(c); });
}

// A handle of the camera's frame; the empty handle with the error set when the camera is not open.
template <typename Handle, typename Get>
Handle frame_handle(const char* op, const Zemb::HandleValue& handle, Get get) {
    // Stays empty on both failures, an unknown handle and a camera that is not open, so the result
    // of with_x1 needs no separate look.
    Handle out;
    with_x1(op, handle, false, [&](Camera& c) {
        if (!c.core.require_open(op)) return false;
        // Made while the camera's lock is held, so a capture through X1 cannot change the frame at
        // the same moment.
        out = get(c.core.frame);
        return true;
    });
    return out;
}

// Tests both pointers before writing through either, so a refused call leaves the caller's values
// alone. T is deduced from all four arguments, so the limits must have exactly the type the
// pointers point to.
template <typename T>
bool two_outputs(const char* op, T* low, T* high, T low_value, T high_value) {
    if (!low || !high) return fail(Zemb::Error_InvalidArgument, op, "no place given for the range");
    *low = low_value;
    *high = high_value;
    return true;
}

}  // namespace

// A static inside the function is built on first use, once even with several threads, so the
// registry is ready whatever order the source files' own static objects are built in.
HandleRegistry<X1Camera>& x1_cameras() {
    static HandleRegistry<X1Camera> cameras;
    return cameras;
}

}  // namespace zemb

namespace Zemb {

using zemb::Camera;
using zemb::fail;
using zemb::when_open;
using zemb::with_x1;

// Checks the system, the device, its X1 support and the camera id in that order, and returns the
// same empty handle from whichever fails. The new camera is not opened: operations that go through
// when_open fail until X1::Open succeeds.
X1 X1::Create(const Device& device, CameraID camid) {
    const char* op = "X1::Create";
    X1 none;
    if (!zemb::require_system(op)) return none;
    std::shared_ptr<const zemb::VirtualDevice> described = zemb::lookup_device(device, op);
    if (!described) return none;
    if (!described->support_x1) {
        fail(Error_NotSupported, op, zemb::quoted_text(described->name) + " cannot be used as an X1");
        return none;
    }
    // Both parts are needed: the id must be left or right, and this device must have that camera.
    // Asking for the right camera of a device without one passes the first part, fails the second
    // and is told that only "left = 1" is possible.
    if ((camid != CameraID_Left && camid != CameraID_Right) || !described->camera(camid)) {
        fail(Error_InvalidArgument, op,
             "camera id " + std::to_string(unsigned(camid)) + " names no camera of " +
                 zemb::quoted_text(described->name) + " that can be used as an X1 (left " +
                 (described->right ? "= 1 or right = 2)" : "= 1)"));
        return none;
    }
    // The registry owns the camera through a shared pointer; the handle only serves to find it
    // again, so dropping a handle without X1::Destroy leaves the camera registered.
    const X1 made = zemb::handle_of<X1>(zemb::x1_cameras().add(std::make_shared<Camera>(described, camid)));
    zemb::succeed();
    return made;
}

// Does not go through with_x1, so the camera's lock is not taken here and a running capture need
// not finish first. Once removed, the camera is no longer found: a second Destroy of the same
// handle ends in Error_InvalidHandle.
void X1::Destroy(X1& camera) {
    // Closing and releasing the frame happen when the last operation still using the camera returns.
    if (!zemb::x1_cameras().remove(camera)) {
        fail(Error_InvalidHandle, "X1::Destroy", "invalid or destroyed X1 camera handle");
        return;
    }
    zemb::succeed();
}

// Uses with_x1 directly, since when_open would refuse the very camera that is still to be opened.
bool X1::Open() {
    return with_x1("X1::Open", *this, false, [](Camera& c) { return c.core.open("X1::Open"); });
}

// False means either a closed camera or a bad handle; the latter sets Error_InvalidHandle. with_x1
// clears the last error only on a true result, so an older error can still be standing after a
// plain false.
bool X1::IsOpen() {
    return with_x1("X1::IsOpen", *this, false, [](Camera& c) { return c.core.is_open(); });
}

void X1::Close() {
    with_x1("X1::Close", *this, false, [](Camera& c) {
        c.core.close();
        // Closing gives no result, so true is returned to make with_x1 clear the last error.
        return true;
    });
}

// Looks only in the registry and takes no camera lock, so it answers during a capture too. A
// camera that was created but never opened is valid, and another thread may destroy it right after
// the answer.
bool X1::IsValid() { return zemb::x1_cameras().find(*this) != nullptr; }

bool X1::IsPhysicallyConnected() {
    return with_x1("X1::IsPhysicallyConnected", *this, false, [](Camera& c) { return c.core.physically_connected(); });
}

// The options serve this capture alone: they are not stored in c.current, so a later Capture()
// without options does not repeat them.
bool X1::Capture(const CaptureOptions& opts) {
    return with_x1("X1::Capture", *this, false,
                   [&](Camera& c) { return zemb::x1_capture("X1::Capture", c, opts, false); });
}

// Uses c.current, which holds the defaults until LoadCaptureOptionParameters or
// LoadSettingFromFile changes it.
bool X1::Capture() {
    return with_x1("X1::Capture", *this, false,
                   [](Camera& c) { return zemb::x1_capture("X1::Capture", c, c.current, false); });
}

// Takes the same path as Capture with the image-only flag set. The whole option record is still
// checked first, so a bad depth option is refused here as well.
bool X1::Capture2D(const CaptureOptions& opts) {
    return with_x1("X1::Capture2D", *this, false,
                   [&](Camera& c) { return zemb::x1_capture("X1::Capture2D", c, opts, true); });
}

bool X1::Capture2D() {
    return with_x1("X1::Capture2D", *this, false,
                   [](Camera& c) { return zemb::x1_capture("X1::Capture2D", c, c.current, true); });
}

bool X1::SetBandwidth(float fraction) {
    const char* op = "X1::SetBandwidth";
    return when_open(op, *this, [&](Camera& c) { return c.core.set_bandwidth(op, fraction); });
}

bool X1::SetCustomTransformation(const CustomTransformOptions& opts) {
    const char* op = "X1::SetCustomTransformation";
    zemb::CustomTransform transform;
    transform.coordinate = opts.coordinate_select;
    // Copies as many bytes as the public array has, so that array and the core's matrix must keep
    // the same element type and length. This runs before the lock is taken because it touches only
    // the caller's options and a local.
    std::memcpy(transform.matrix.data(), opts.transform, sizeof opts.transform);
    return when_open(op, *this, [&](Camera& c) { return c.core.set_transform(op, transform); });
}

bool X1::GetCustomTransformation(CustomTransformOptions& opts) {
    // The core returns its own transform by reference, so it is copied out inside the locked work
    // and not after it.
    return when_open("X1::GetCustomTransformation", *this, [&](Camera& c) {
        const zemb::CustomTransform& t = c.core.transform();
        opts.coordinate_select = static_cast<CustomTransformOptions::CoordinateSelect>(t.coordinate);
        std::memcpy(opts.transform, t.matrix.data(), sizeof opts.transform);
        return true;
    });
}

bool X1::GetCameraResolution(Size& size) {
    return when_open("X1::GetCameraResolution", *this, [&](Camera& c) {
        c.core.resolution(size);
        return true;
    });
}

bool X1::GetProjectorTemperature(float& celsius) {
    return when_open("X1::GetProjectorTemperature", *this, [&](Camera& c) {
        celsius = c.core.projector_temperature();
        return true;
    });
}

// The four getters of frame parts differ only in the handle they ask for. Each takes the lock on
// its own, so a capture by another thread between two calls can leave the caller with parts of
// different captures.
Image X1::GetImage() {
    return zemb::frame_handle<Image>("X1::GetImage", *this, [](const zemb::Frame& f) { return f.image_handle(); });
}

DepthMap X1::GetDepthMap() {
    return zemb::frame_handle<DepthMap>("X1::GetDepthMap", *this, [](const zemb::Frame& f) { return f.depth_handle(); });
}

PointMap X1::GetPointMap() {
    return zemb::frame_handle<PointMap>("X1::GetPointMap", *this,
                                        [](const zemb::Frame& f) { return f.point_map_handle(); });
}

ConfidenceMap X1::GetConfidenceMap() {
    return zemb::frame_handle<ConfidenceMap>("X1::GetConfidenceMap", *this,
                                             [](const zemb::Frame& f) { return f.confidence_handle(); });
}

bool X1::GetExposureTimeRange(int* min, int* max) {
    const char* op = "X1::GetExposureTimeRange";
    return when_open(op, *this, [&](Camera& c) {
        // The limits come from the device's description, not from the options in use, so they do
        // not change with a capture.
        return zemb::two_outputs(op, min, max, c.core.device->limits.exposure_min, c.core.device->limits.exposure_max);
    });
}

bool X1::GetGainRange(float* min, float* max) {
    const char* op = "X1::GetGainRange";
    return when_open(op, *this, [&](Camera& c) {
        const zemb::SensorLimits& l = c.core.device->limits;
        // The casts give the values the type of the float pointers; without a common type
        // two_outputs could not deduce T.
        return zemb::two_outputs(op, min, max, float(l.gain_min), float(l.gain_max));
    });
}

bool X1::GetGammaRange(float* min, float* max) {
    const char* op = "X1::GetGammaRange";
    return when_open(op, *this, [&](Camera& c) {
        const zemb::SensorLimits& l = c.core.device->limits;
        return zemb::two_outputs(op, min, max, float(l.gamma_min), float(l.gamma_max));
    });
}

bool X1::GetCameraTemperature(CameraTempSelector selector, float& celsius) {
    const char* op = "X1::GetCameraTemperature";
    return when_open(op, *this, [&](Camera& c) { return c.core.camera_temperature(op, selector, celsius); });
}

bool X1::SetBalanceRatio(BalanceSelector selector, float ratio) {
    const char* op = "X1::SetBalanceRatio";
    return when_open(op, *this, [&](Camera& c) { return c.core.set_balance(op, selector, ratio); });
}

bool X1::GetBalanceRatio(BalanceSelector selector, float* ratio) {
    const char* op = "X1::GetBalanceRatio";
    return when_open(op, *this, [&](Camera& c) { return c.core.balance(op, selector, ratio); });
}

bool X1::GetBalanceRange(BalanceSelector selector, float* min, float* max) {
    const char* op = "X1::GetBalanceRange";
    return when_open(op, *this, [&](Camera& c) { return c.core.balance_range(op, selector, min, max); });
}

bool X1::GetIntrinsicParameters(float* matrix9, float* distortion5) {
    const char* op = "X1::GetIntrinsicParameters";
    return when_open(op, *this, [&](Camera& c) {
        // Both arrays are required, even by a caller who wants one of them. The test comes after
        // the open check, so null pointers on a closed camera report the closed camera.
        if (!matrix9 || !distortion5) return fail(Error_InvalidArgument, op, "no place given for the parameters");
        c.core.intrinsics(matrix9, distortion5);
        return true;
    });
}

// Saves the options passed in and leaves c.current as it is. The core receives the record as a
// bare address, and c.table describes the fields in it.
bool X1::SaveCaptureOptionParameters(const CaptureOptions& opts) {
    const char* op = "X1::SaveCaptureOptionParameters";
    return with_x1(op, *this, false, [&](Camera& c) { return c.core.save_device_options(op, c.table, &opts); });
}

bool X1::LoadCaptureOptionParameters(CaptureOptions& opts) {
    const char* op = "X1::LoadCaptureOptionParameters";
    return with_x1(op, *this, false, [&](Camera& c) {
        // Loads into a copy that starts from the current options, so a field the load does not
        // write keeps its present value.
        CaptureOptions loaded = c.current;
        if (!c.core.load_device_options(op, c.table, &loaded, sizeof loaded)) return false;
        // Reached only after a successful load: a failed one changes neither the camera's current
        // options nor the caller's record.
        c.current = loaded;
        opts = loaded;
        return true;
    });
}

// Loads straight into c.current and hands nothing back: the effect shows in captures without
// options and in what SaveSettingToFile writes.
bool X1::LoadSettingFromFile(const char* path) {
    const char* op = "X1::LoadSettingFromFile";
    return with_x1(op, *this, false,
                   [&](Camera& c) { return c.core.load_settings(op, path, c.table, &c.current, sizeof c.current); });
}

// Writes c.current; options that were given only to Capture(opts) are not in the file.
bool X1::SaveSettingToFile(const char* path) {
    const char* op = "X1::SaveSettingToFile";
    return with_x1(op, *this, false, [&](Camera& c) { return c.core.save_settings(op, path, c.table, &c.current); });
}

bool X1::CheckRoi(ROI roi) {
    const char* op = "X1::CheckRoi";
    return when_open(op, *this, [&](Camera& c) { return c.core.check_roi(op, roi); });
}

// Works out a region from the sensor's size and returns it without storing it in any option. When
// the handle is bad or the camera is closed, the untouched default ROI comes back, so the caller
// must look at the last error to tell.
ROI X1::AutoAdjustRoi(ROI roi) {
    ROI adjusted;
    when_open("X1::AutoAdjustRoi", *this, [&](Camera& c) {
        adjusted = zemb::adjust_roi(roi, c.core.sensor.width, c.core.sensor.height);
        return true;
    });
    return adjusted;
}

bool X1::GetRoiRange(ROIRange& range) {
    return when_open("X1::GetRoiRange", *this, [&](Camera& c) {
        range = zemb::roi_range(c.core.sensor.width, c.core.sensor.height);
        return true;
    });
}

// The first flag of move_cover is the direction, true to open; the second is true here and in
// CloseProtectiveCover, and false in the two Async calls. The camera's lock is held until
// move_cover returns, so other operations on this camera wait that long.
bool X1::OpenProtectiveCover() {
    return with_x1("X1::OpenProtectiveCover", *this, false,
                   [](Camera& c) { return c.core.move_cover("X1::OpenProtectiveCover", true, true); });
}

bool X1::CloseProtectiveCover() {
    return with_x1("X1::CloseProtectiveCover", *this, false,
                   [](Camera& c) { return c.core.move_cover("X1::CloseProtectiveCover", false, true); });
}

bool X1::ResetProtectiveCover() {
    return with_x1("X1::ResetProtectiveCover", *this, false,
                   [](Camera& c) { return c.core.reset_cover("X1::ResetProtectiveCover"); });
}

// Differs from OpenProtectiveCover only in the second flag and in the name reported with errors.
bool X1::OpenProtectiveCoverAsync() {
    return with_x1("X1::OpenProtectiveCoverAsync", *this, false,
                   [](Camera& c) { return c.core.move_cover("X1::OpenProtectiveCoverAsync", true, false); });
}

bool X1::CloseProtectiveCoverAsync() {
    return with_x1("X1::CloseProtectiveCoverAsync", *this, false,
                   [](Camera& c) { return c.core.move_cover("X1::CloseProtectiveCoverAsync", false, false); });
}

// Like the other cover calls it skips when_open, so whether the camera must be open is left to the
// core.
bool X1::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return with_x1("X1::GetProtectiveCoverStatus", *this, false,
                   [&](Camera& c) { return c.core.cover_status("X1::GetProtectiveCoverStatus", status); });
}

}  // namespace Zemb
