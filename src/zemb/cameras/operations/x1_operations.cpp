// Zemb::X1: each operation finds its camera, takes the camera's lock and asks the camera core.
#include "cameras/core/x1_camera.h"

#include <Eigen/Dense>

#include "cameras/operations/camera_operations.h"
#include "core/lifecycle.h"
#include "core/quoted.h"
#include "core/resource_store.h"
#include "system/devices.h"
#include "system/system_state.h"

namespace zemb {
namespace {

// Drops the registry's references. A camera that an operation is still using lives until that
// operation returns its own.
void release_all_cameras() { x1_cameras().clear(); }
// Constructing this static object registers the step as the program loads, so no other code has to
// call it.
ShutdownStep release_cameras_on_shutdown(&release_all_cameras);

using Camera = X1Camera;

// Fixes the camera kind to X1Camera, so the operations below need not name it.
template <typename Work>
bool when_open(const char* op, const Zemb::HandleValue& handle, Work work) {
    return when_camera_open<Camera>(op, handle, work);
}

// A handle of the camera's frame; the empty handle with the error set when the camera is not open.
template <typename Handle, typename Get>
Handle frame_handle(const char* op, const Zemb::HandleValue& handle, Get get) {
    // Returns true whatever handle the getter gives, so from here on an open camera is the only
    // condition, and reaching this point clears the last error.
    return camera_frame_handle<Camera, Handle>(op, handle, [&](Camera& c, Handle& out) {
        out = get(c.core.frame);
        return true;
    });
}

}  // namespace

// The table is a local static, built on first use, so code that runs during static initialisation
// can already reach it. C++ guarantees that just one thread builds it.
HandleRegistry<X1Camera>& x1_cameras() {
    static HandleRegistry<X1Camera> cameras;
    return cameras;
}

// The hook through which with_camera and the shared operations find X1 cameras.
HandleRegistry<X1Camera>& X1Camera::registry() { return x1_cameras(); }

}  // namespace zemb

namespace Zemb {

using zemb::Camera;
using zemb::fail;
using zemb::when_open;
using zemb::with_x1;
namespace ops = zemb::camera_operations;

// Each check returns the empty handle at the first failure, and nothing is added to the registry
// until all have passed. The camera is created closed; Open() is a separate step.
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
    // Both tests are needed: the first limits the id to left or right, the second asks whether
    // this device has that camera.
    if ((camid != CameraID_Left && camid != CameraID_Right) || !described->camera(camid)) {
        fail(Error_InvalidArgument, op,
             "camera id " + std::to_string(unsigned(camid)) + " names no camera of " +
                 zemb::quoted_text(described->name) + " that can be used as an X1 (left " +
                 (described->right ? "= 1 or right = 2)" : "= 1)"));
        return none;
    }
    // The registry keeps the shared pointer, and the caller gets just a handle value typed as X1.
    // Copies of the X1 therefore name the same camera.
    const X1 made = zemb::handle_of<X1>(zemb::x1_cameras().add(std::make_shared<Camera>(described, camid)));
    zemb::succeed();
    return made;
}

// The caller's handle value is not cleared here. It merely stops naming a camera, so IsValid()
// turns false and a second Destroy reports Error_InvalidHandle.
void X1::Destroy(X1& camera) {
    // Closing and releasing the frame happen when the last operation still using the camera returns.
    if (!zemb::x1_cameras().remove(camera)) {
        fail(Error_InvalidHandle, "X1::Destroy", "invalid or destroyed X1 camera handle");
        return;
    }
    zemb::succeed();
}

// Goes through with_x1, not when_open, which would refuse the closed camera this call is meant to
// open.
bool X1::Open() {
    return with_x1("X1::Open", *this, false, [](Camera& c) { return c.core.open("X1::Open"); });
}

// Takes no camera lock, so it answers at once while another thread is capturing.
bool X1::IsOpen() { return ops::is_open<Camera>("X1::IsOpen", *this); }

void X1::Close() {
    // Returns true so that with_x1 clears the last error. The result is dropped, so an invalid
    // handle shows only in the last error.
    with_x1("X1::Close", *this, false, [](Camera& c) {
        c.core.close();
        return true;
    });
}

// Asks the registry alone, without the camera's lock, so a valid camera may still be closed.
bool X1::IsValid() { return zemb::x1_cameras().contains(*this); }

bool X1::IsPhysicallyConnected() { return ops::physically_connected<Camera>("X1::IsPhysicallyConnected", *this); }

// The && matters: the options become current only after the capture has succeeded, so a failed one
// leaves the earlier options for Capture() to use. The last argument of x1_capture is false here
// and true for the 2-D captures.
bool X1::Capture(const CaptureOptions& opts) {
    return with_x1("X1::Capture", *this, false,
                   [&](Camera& c) { return zemb::x1_capture("X1::Capture", c, opts, false) && ops::keep_as_current(c, opts); });
}

// Uses the current options and has nothing to store afterwards, since they are already current.
bool X1::Capture() {
    return with_x1("X1::Capture", *this, false,
                   [](Camera& c) { return zemb::x1_capture("X1::Capture", c, c.current, false); });
}

// Shares one set of current options with Capture: after Capture2D(opts) succeeds, a plain
// Capture() uses opts too.
bool X1::Capture2D(const CaptureOptions& opts) {
    return with_x1("X1::Capture2D", *this, false,
                   [&](Camera& c) { return zemb::x1_capture("X1::Capture2D", c, opts, true) && ops::keep_as_current(c, opts); });
}

// Uses the options of the last successful capture of either kind, or those loaded since.
bool X1::Capture2D() {
    return with_x1("X1::Capture2D", *this, false,
                   [](Camera& c) { return zemb::x1_capture("X1::Capture2D", c, c.current, true); });
}

bool X1::SetBandwidth(float fraction) { return ops::set_bandwidth<Camera>("X1::SetBandwidth", *this, fraction); }

// The matrix is copied during the call, so opts need not live on afterwards.
bool X1::SetCustomTransformation(const CustomTransformOptions& opts) {
    return ops::set_custom_transformation<Camera>("X1::SetCustomTransformation", *this, opts);
}

bool X1::GetCustomTransformation(CustomTransformOptions& opts) {
    return ops::custom_transformation<Camera>("X1::GetCustomTransformation", *this, opts);
}

bool X1::GetCameraResolution(Size& size) { return ops::camera_resolution<Camera>("X1::GetCameraResolution", *this, size); }

bool X1::GetProjectorTemperature(float& celsius) {
    return ops::projector_temperature<Camera>("X1::GetProjectorTemperature", *this, celsius);
}

// Fetches a handle from the camera's frame under the lock and captures nothing. The three getters
// below work the same way, each returning an empty handle with the error set when the camera is
// not open.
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

// Both pointers must be given; if one is null, neither value is written.
bool X1::GetExposureTimeRange(int* min, int* max) {
    return ops::exposure_time_range<Camera>("X1::GetExposureTimeRange", *this, min, max);
}

bool X1::GetGainRange(float* min, float* max) { return ops::gain_range<Camera>("X1::GetGainRange", *this, min, max); }

bool X1::GetGammaRange(float* min, float* max) { return ops::gamma_range<Camera>("X1::GetGammaRange", *this, min, max); }

// The selector is passed on unchecked, so it is for the core to refuse one it does not know. The
// same goes for the balance functions below.
bool X1::GetCameraTemperature(CameraTempSelector selector, float& celsius) {
    const char* op = "X1::GetCameraTemperature";
    return when_open(op, *this, [&](Camera& c) { return c.core.camera_temperature(op, selector, celsius); });
}

bool X1::SetBalanceRatio(BalanceSelector selector, float ratio) {
    const char* op = "X1::SetBalanceRatio";
    return when_open(op, *this, [&](Camera& c) { return c.core.set_balance(op, selector, ratio); });
}

// ratio is not tested for null here; the pointer goes to the core as it is.
bool X1::GetBalanceRatio(BalanceSelector selector, float* ratio) {
    const char* op = "X1::GetBalanceRatio";
    return when_open(op, *this, [&](Camera& c) { return c.core.balance(op, selector, ratio); });
}

bool X1::GetBalanceRange(BalanceSelector selector, float* min, float* max) {
    const char* op = "X1::GetBalanceRange";
    return when_open(op, *this, [&](Camera& c) { return c.core.balance_range(op, selector, min, max); });
}

// Writes the values of the one camera chosen in Create, in single precision.
bool X1::GetIntrinsicParameters(float* matrix9, float* distortion5) {
    const char* op = "X1::GetIntrinsicParameters";
    return when_open(op, *this, [&](Camera& c) {
        // Both places are checked before anything is written, so the caller never gets a matrix
        // without its distortion. A closed camera is reported first, because when_open tests that
        // before this runs.
        if (!matrix9 || !distortion5) return fail(Error_InvalidArgument, op, "no place given for the parameters");
        c.core.intrinsics(matrix9, distortion5);
        return true;
    });
}

// Both poses lead into the left camera's frame, so the product goes from this camera to the left
// frame and then, by the inverse, to the projector. With this camera at the left origin and an
// unrotated projector at x = 100, the matrix shifts x by -100.
bool X1::GetExtrinsicMatrix(float* matrix16) {
    const char* op = "X1::GetExtrinsicMatrix";
    return zemb::with_x1(op, *this, false, [&](Camera& c) {
        if (!c.core.require_open(op)) return false;
        if (!matrix16) return fail(Error_InvalidArgument, op, "no place given for the matrix");
        // Camera frame -> projector frame: the structured-light pair's calibration.
        const Eigen::Matrix4d m = c.core.device->projector.pose_in_left.inverse() * c.core.sensor.pose_in_left;
        // Written row by row, with the translation in elements 3, 7 and 11. The product is formed
        // in double and rounded to float only here.
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) matrix16[4 * r + col] = static_cast<float>(m(r, col));
        return true;
    });
}

// Saves the options given, not the camera's current ones, and does not make them current.
bool X1::SaveCaptureOptionParameters(const CaptureOptions& opts) {
    return ops::save_capture_options<Camera>("X1::SaveCaptureOptionParameters", *this, opts);
}

// On success the loaded options are both returned and made current, so a following Capture() uses
// them. On failure neither changes.
bool X1::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return ops::load_capture_options<Camera>("X1::LoadCaptureOptionParameters", *this, opts);
}

// Fills in opts but does not make them the current options; pass them to Capture for that.
bool X1::GetAutoCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return ops::auto_capture_setting<Camera>("X1::GetAutoCaptureSetting", *this, opts, roi);
}

// Overwrites the HDR entries of opts and reads its 3-D gain and projector brightness, so set those
// two before calling.
bool X1::GetAutoHdrCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return ops::auto_hdr_capture_setting<Camera>("X1::GetAutoHdrCaptureSetting", *this, opts, roi);
}

// Changes three fields of opts and leaves the exposure settings alone, so it can follow either of
// the two calls above.
bool X1::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    return ops::auto_noise_removal_setting<Camera>("X1::GetAutoNoiseRemovalSetting", *this, opts);
}

// Unlike the three calls above, it does not change opts; they say how the trial captures are made.
bool X1::AutoWhiteBalance(int iterations, const CaptureOptions& opts, const ROI& roi) {
    return ops::auto_white_balance<Camera>("X1::AutoWhiteBalance", *this, iterations, opts, roi);
}

bool X1::SaveEncodedImagesData(const char* path) {
    return ops::save_encoded_images<Camera>("X1::SaveEncodedImagesData", *this, path);
}

// Replaces the current options, so it affects later calls of Capture() and Capture2D() without
// options.
bool X1::LoadSettingFromFile(const char* path) { return ops::load_settings<Camera>("X1::LoadSettingFromFile", *this, path); }

bool X1::SaveSettingToFile(const char* path) { return ops::save_settings<Camera>("X1::SaveSettingToFile", *this, path); }

bool X1::CheckRoi(ROI roi) { return ops::check_roi<Camera>("X1::CheckRoi", *this, roi); }

// Has no success value: when the camera is not open, the sign is an all-zero region together with
// the last error.
ROI X1::AutoAdjustRoi(ROI roi) { return ops::adjust_roi<Camera>("X1::AutoAdjustRoi", *this, roi); }

bool X1::GetRoiRange(ROIRange& range) { return ops::roi_range<Camera>("X1::GetRoiRange", *this, range); }

// The two flags are direction and waiting: true, true opens the cover and waits for it.
bool X1::OpenProtectiveCover() { return ops::move_cover<Camera>("X1::OpenProtectiveCover", *this, true, true); }

bool X1::CloseProtectiveCover() { return ops::move_cover<Camera>("X1::CloseProtectiveCover", *this, false, true); }

bool X1::ResetProtectiveCover() { return ops::reset_cover<Camera>("X1::ResetProtectiveCover", *this); }

// Does not ask the core to wait, so a true result does not say that the cover is open;
// GetProtectiveCoverStatus tells how far it is.
bool X1::OpenProtectiveCoverAsync() {
    return ops::move_cover<Camera>("X1::OpenProtectiveCoverAsync", *this, true, false);
}

// The closing counterpart, with the same need to ask for the status afterwards.
bool X1::CloseProtectiveCoverAsync() {
    return ops::move_cover<Camera>("X1::CloseProtectiveCoverAsync", *this, false, false);
}

// Returns whether the status could be read, not whether the cover is open; the state itself goes
// into status.
bool X1::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return ops::cover_status<Camera>("X1::GetProtectiveCoverStatus", *this, status);
}

}  // namespace Zemb
