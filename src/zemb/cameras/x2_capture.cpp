// X2 captures: triangulation in both cameras' views, images per camera, the fixed line scan's view.
// They render the shared world, which this build does not have yet: each reports so.
#include "cameras/x2_camera.h"

namespace zemb {

bool x2_capture(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& options) {
    if (!camera.core.check_options(op, camera.table, &options)) return false;
    if (!camera.core.ready_to_capture(op)) return false;
    return fail(Zemb::Error_NotImplemented, op, "the renderer is not part of this build yet");
}

bool x2_capture_2d(const char* op, X2Camera& camera, Zemb::CameraID cid, const Zemb::X2::CaptureOptions& options) {
    if (!camera.sensor_of(op, cid)) return false;
    return x2_capture(op, camera, options);
}

bool x2_start_line_scan(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& options) {
    return x2_capture(op, camera, options);
}

}  // namespace zemb

namespace Zemb {

#define PENDING(Result, name) return zemb::not_implemented<Result>("X2::" name)

bool X2::SaveEncodedImagesData(const char*) { PENDING(bool, "SaveEncodedImagesData"); }
bool X2::AutoWhiteBalance(int, const CaptureOptions&, const ROI&) { PENDING(bool, "AutoWhiteBalance"); }
bool X2::GetAutoCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoCaptureSetting"); }
bool X2::GetAutoHdrCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoHdrCaptureSetting"); }
bool X2::GetAutoNoiseRemovalSetting(CaptureOptions&) { PENDING(bool, "GetAutoNoiseRemovalSetting"); }

}  // namespace Zemb
