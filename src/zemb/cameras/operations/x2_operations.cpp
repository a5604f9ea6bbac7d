// Zemb::X2: each operation finds its camera, takes the camera's lock and asks the camera core, or the
// X2 layer for what two cameras add.
#include "cameras/core/x2_camera.h"

#include <cstring>

#include "cameras/operations/camera_operations.h"
#include "core/lifecycle.h"
#include "core/quoted.h"
#include "core/resource_store.h"
#include "images/image_data.h"
#include "point_maps/point_map_data.h"
#include "system/devices.h"
#include "system/system_state.h"

namespace zemb {
namespace {

using Camera = X2Camera;

// Clearing the table drops its hold on each camera; one that an operation is still using lives on
// until that operation returns.
void release_all_cameras() { X2Camera::registry().clear(); }
ShutdownStep release_cameras_on_shutdown(&release_all_cameras);

// Fixes the camera type of when_camera_open, so that the calls below give just their name, the
// handle and the work. The bool that comes back is passed on unchanged.
template <typename Work>
bool when_open(const char* op, const Zemb::HandleValue& handle, Work work) {
    return when_camera_open<Camera>(op, handle, work);
}

// A handle of the frame of the reference camera, where the last capture put its points and maps.
template <typename Handle, typename Get>
Handle frame_handle(const char* op, const Zemb::HandleValue& handle, Get get) {
    // The work fills `out` and returns true, or returns false and leaves `out` as it came. `get`
    // is called only with a frame that exists, so the getters below can dereference it without a
    // check of their own.
    return camera_frame_handle<Camera, Handle>(op, handle, [&](Camera& c, Handle& out) {
        const Frame* frame = c.frame_of(op, c.reference);
        if (!frame) return false;
        out = get(*frame);
        return true;
    });
}

}  // namespace

HandleRegistry<X2Camera>& X2Camera::registry() {
    // A camera still in the table at exit withdraws its frames' handles from these stores as it goes:
    // made before the table, they are destroyed after it.
    image_store();
    point_map_store();
    depth_map_store();
    confidence_map_store();
    correspond_map_store();
    // Built once, on the first call. The store calls must stay above this line, because C++
    // destroys function-local statics in the reverse order of their construction.
    static HandleRegistry<X2Camera> cameras;
    return cameras;
}

}  // namespace zemb

namespace Zemb {

using zemb::Camera;
using zemb::fail;
using zemb::when_open;
using zemb::with_camera;
namespace ops = zemb::camera_operations;

// Checks the system, then the device, then its stereo support, and returns the empty handle `none`
// at the first that fails. The new camera is put in the table but not opened here: that is left to
// Open.
X2 X2::Create(const Device& device) {
    const char* op = "X2::Create";
    X2 none;
    if (!zemb::require_system(op)) return none;
    std::shared_ptr<const zemb::VirtualDevice> described = zemb::lookup_device(device, op);
    if (!described) return none;
    // Both are needed: the flag that the device may serve as an X2, and the description of its
    // right camera.
    if (!described->support_x2 || !described->right) {
        fail(Error_NotSupported, op,
             zemb::quoted_text(described->name) + " cannot be used as an X2: it has no second camera for stereo");
        return none;
    }
    // The table keeps the shared pointer and the caller gets only a handle, so the camera lives on
    // after this function returns and every later operation has to look it up.
    const X2 made = zemb::handle_of<X2>(Camera::registry().add(std::make_shared<Camera>(described)));
    // There was no camera to run this under with_camera, so Create records its own outcome, here
    // and through fail above.
    zemb::succeed();
    return made;
}

// Removal takes the camera out of the table, so a second Destroy of the same camera ends in
// Error_InvalidHandle instead of passing silently.
void X2::Destroy(X2& camera) {
    // Closing, stopping a line scan and releasing the frames happen when the last operation still using
    // the camera returns.
    if (!Camera::registry().remove(camera)) {
        fail(Error_InvalidHandle, "X2::Destroy", "invalid or destroyed X2 camera handle");
        return;
    }
    zemb::succeed();
}

bool X2::Open() {
    return with_camera<Camera>("X2::Open", *this, false, [](Camera& c) { return c.open("X2::Open"); });
}

bool X2::IsOpen() { return ops::is_open<Camera>("X2::IsOpen", *this); }

// Close returns nothing to the caller; the lambda's constant true just reports the work as done to
// with_camera.
void X2::Close() {
    with_camera<Camera>("X2::Close", *this, false, [](Camera& c) {
        c.close();
        return true;
    });
}

// Asks the table alone, with no camera lock and no operation name, so a closed camera is still
// valid and a destroyed one gives false.
bool X2::IsValid() { return Camera::registry().contains(*this); }

bool X2::IsPhysicallyConnected() { return ops::physically_connected<Camera>("X2::IsPhysicallyConnected", *this); }

// The order of the && matters: the options become the current ones only after the capture
// succeeded, so a failed capture leaves in place those that Capture() would use next. The result
// is true only when both steps succeed.
bool X2::Capture(const CaptureOptions& opts) {
    return with_camera<Camera>("X2::Capture", *this, false,
                               [&](Camera& c) { return zemb::x2_capture("X2::Capture", c, opts) && ops::keep_as_current(c, opts); });
}

// Runs on the options already in c.current, so there is nothing to keep afterwards.
bool X2::Capture() {
    return with_camera<Camera>("X2::Capture", *this, false,
                               [](Camera& c) { return zemb::x2_capture("X2::Capture", c, c.current); });
}

// Follows the rule of Capture: options are kept only after success. c.current belongs to the X2
// and not to one of its cameras, so options kept here for one `cid` also serve the other camera,
// Capture() and StartFixedLineScan().
bool X2::Capture2D(CameraID cid, const CaptureOptions& opts) {
    return with_camera<Camera>("X2::Capture2D", *this, false,
                               [&](Camera& c) {
        return zemb::x2_capture_2d("X2::Capture2D", c, cid, opts) && ops::keep_as_current(c, opts);
    });
}

bool X2::Capture2D(CameraID cid) {
    return with_camera<Camera>("X2::Capture2D", *this, false,
                               [&](Camera& c) { return zemb::x2_capture_2d("X2::Capture2D", c, cid, c.current); });
}

bool X2::SetBandwidth(float fraction) { return ops::set_bandwidth<Camera>("X2::SetBandwidth", *this, fraction); }

bool X2::SetCustomTransformation(const CustomTransformOptions& opts) {
    return ops::set_custom_transformation<Camera>("X2::SetCustomTransformation", *this, opts);
}

bool X2::GetCustomTransformation(CustomTransformOptions& opts) {
    return ops::custom_transformation<Camera>("X2::GetCustomTransformation", *this, opts);
}

bool X2::GetCameraResolution(Size& size) { return ops::camera_resolution<Camera>("X2::GetCameraResolution", *this, size); }

bool X2::GetProjectorTemperature(float& celsius) {
    return ops::projector_temperature<Camera>("X2::GetProjectorTemperature", *this, celsius);
}

// Goes to camera_frame_handle directly, because frame_handle reads only the reference camera's
// frame while an image can be asked of the camera `cid`.
Image X2::GetImage(CameraID cid) {
    const char* op = "X2::GetImage";
    return zemb::camera_frame_handle<Camera, Image>(op, *this, [&](Camera& c, Image& out) {
        const zemb::Frame* frame = c.frame_of(op, cid);
        // Without a frame `out` keeps its initial value and the work reports failure.
        if (frame) out = frame->image_handle();
        return frame != nullptr;
    });
}

// The handle names the frame's own map and not a copy, which is why PointMapDestroy refuses it.
PointMap X2::GetPointMap() {
    return zemb::frame_handle<PointMap>("X2::GetPointMap", *this,
                                        [](const zemb::Frame& f) { return f.point_map_handle(); });
}

ConfidenceMap X2::GetConfidenceMap() {
    return zemb::frame_handle<ConfidenceMap>("X2::GetConfidenceMap", *this,
                                             [](const zemb::Frame& f) { return f.confidence_handle(); });
}

DepthMap X2::GetDepthMap() {
    return zemb::frame_handle<DepthMap>("X2::GetDepthMap", *this, [](const zemb::Frame& f) { return f.depth_handle(); });
}

// The correspondence is asked of the X2 camera, keyed by its reference camera, and not of a frame.
// No frame_of check is made, so the work has no failure of its own.
CorrespondMap X2::GetCorrespondMap() {
    return zemb::camera_frame_handle<Camera, CorrespondMap>("X2::GetCorrespondMap", *this,
                                                            [](Camera& c, CorrespondMap& out) {
                                                                out = c.correspondence_of(c.reference).handle();
                                                                return true;
                                                            });
}

// The transform taking points of camera `cid`'s frame into the left camera's (the device frame), row
// by row: the identity for the left camera, the stereo pose for the right.
bool X2::GetExtrinsicMatrix(CameraID cid, float* matrix16) {
    const char* op = "X2::GetExtrinsicMatrix";
    return when_open(op, *this, [&](Camera& c) {
        // The camera is checked before the pointer, so a call wrong in both fails on `cid`.
        const zemb::CameraModel* sensor = c.sensor_of(op, cid);
        if (!sensor) return false;
        if (!matrix16) return fail(Error_InvalidArgument, op, "no place given for the matrix");
        // `matrix16` must have room for 16 floats. Element (r, k) lands at 4 * r + k, so the
        // translation, column 3 of the first three rows, is at indexes 3, 7 and 11.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) matrix16[4 * r + k] = static_cast<float>(sensor->pose_in_left(r, k));
        return true;
    });
}

bool X2::GetIntrinsicParameters(CameraID cid, float* matrix9, float* distortion5) {
    const char* op = "X2::GetIntrinsicParameters";
    return when_open(op, *this, [&](Camera& c) {
        const zemb::CameraModel* sensor = c.sensor_of(op, cid);
        if (!sensor) return false;
        // Both places are required, 9 floats and 5 floats, and both are checked before anything is
        // written, so a refused call leaves neither half filled.
        if (!matrix9 || !distortion5) return fail(Error_InvalidArgument, op, "no place given for the parameters");
        zemb::camera_intrinsics(*sensor, matrix9, distortion5);
        return true;
    });
}

bool X2::GetExposureTimeRange(int* min, int* max) {
    return ops::exposure_time_range<Camera>("X2::GetExposureTimeRange", *this, min, max);
}

bool X2::GetGainRange(float* min, float* max) { return ops::gain_range<Camera>("X2::GetGainRange", *this, min, max); }

bool X2::GetGammaRange(float* min, float* max) { return ops::gamma_range<Camera>("X2::GetGammaRange", *this, min, max); }

// The cameras share one board and its heat: each camera's parts read the device's thermal model.
bool X2::GetCameraTemperature(CameraID cid, CameraTempSelector selector, float& celsius) {
    const char* op = "X2::GetCameraTemperature";
    // sensor_of serves only to refuse a bad `cid`; the reading itself depends on `selector` alone,
    // so both cameras answer from the same source.
    return when_open(op, *this,
                     [&](Camera& c) { return c.sensor_of(op, cid) && c.core.camera_temperature(op, selector, celsius); });
}

bool X2::SaveCaptureOptionParameters(const CaptureOptions& opts) {
    return ops::save_capture_options<Camera>("X2::SaveCaptureOptionParameters", *this, opts);
}

bool X2::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return ops::load_capture_options<Camera>("X2::LoadCaptureOptionParameters", *this, opts);
}

bool X2::GetAutoCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return ops::auto_capture_setting<Camera>("X2::GetAutoCaptureSetting", *this, opts, roi);
}

bool X2::GetAutoHdrCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return ops::auto_hdr_capture_setting<Camera>("X2::GetAutoHdrCaptureSetting", *this, opts, roi);
}

bool X2::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    return ops::auto_noise_removal_setting<Camera>("X2::GetAutoNoiseRemovalSetting", *this, opts);
}

bool X2::AutoWhiteBalance(int iterations, const CaptureOptions& opts, const ROI& roi) {
    return ops::auto_white_balance<Camera>("X2::AutoWhiteBalance", *this, iterations, opts, roi);
}

bool X2::SaveEncodedImagesData(const char* path) {
    return ops::save_encoded_images<Camera>("X2::SaveEncodedImagesData", *this, path);
}

bool X2::LoadSettingFromFile(const char* path) { return ops::load_settings<Camera>("X2::LoadSettingFromFile", *this, path); }

bool X2::SaveSettingToFile(const char* path) { return ops::save_settings<Camera>("X2::SaveSettingToFile", *this, path); }

bool X2::CheckRoi(ROI roi) { return ops::check_roi<Camera>("X2::CheckRoi", *this, roi); }

// Works on a copy of the region and returns the result, so the caller's own ROI changes only if it
// is assigned.
ROI X2::AutoAdjustRoi(ROI roi) { return ops::adjust_roi<Camera>("X2::AutoAdjustRoi", *this, roi); }

bool X2::GetRoiRange(ROIRange& range) { return ops::roi_range<Camera>("X2::GetRoiRange", *this, range); }

// In the four cover moves the first flag is the direction, true to open and false to close. The
// second is true in the two plain calls and false in the two Async ones.
bool X2::OpenProtectiveCover() { return ops::move_cover<Camera>("X2::OpenProtectiveCover", *this, true, true); }

bool X2::CloseProtectiveCover() { return ops::move_cover<Camera>("X2::CloseProtectiveCover", *this, false, true); }

bool X2::ResetProtectiveCover() { return ops::reset_cover<Camera>("X2::ResetProtectiveCover", *this); }

bool X2::OpenProtectiveCoverAsync() {
    return ops::move_cover<Camera>("X2::OpenProtectiveCoverAsync", *this, true, false);
}

bool X2::CloseProtectiveCoverAsync() {
    return ops::move_cover<Camera>("X2::CloseProtectiveCoverAsync", *this, false, false);
}

bool X2::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return ops::cover_status<Camera>("X2::GetProtectiveCoverStatus", *this, status);
}

}  // namespace Zemb
