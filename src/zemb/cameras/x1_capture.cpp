// X1 captures and the operations built on trial captures. They render the shared world, which this
// build does not have yet: each reports so.
#include "cameras/x1_camera.h"

namespace zemb {

bool x1_capture(const char* op, X1Camera& camera, const Zemb::X1::CaptureOptions& options, bool) {
    if (!camera.core.check_options(op, camera.table, &options)) return false;
    if (!camera.core.ready_to_capture(op)) return false;
    return fail(Zemb::Error_NotImplemented, op, "the renderer is not part of this build yet");
}

}  // namespace zemb

namespace Zemb {

#define PENDING(Result, name) return zemb::not_implemented<Result>("X1::" name)

bool X1::SaveEncodedImagesData(const char*) { PENDING(bool, "SaveEncodedImagesData"); }
bool X1::AutoWhiteBalance(int, const CaptureOptions&, const ROI&) { PENDING(bool, "AutoWhiteBalance"); }
bool X1::GetExtrinsicMatrix(float*) { PENDING(bool, "GetExtrinsicMatrix"); }
bool X1::GetAutoCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoCaptureSetting"); }
bool X1::GetAutoHdrCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoHdrCaptureSetting"); }
bool X1::GetAutoNoiseRemovalSetting(CaptureOptions&) { PENDING(bool, "GetAutoNoiseRemovalSetting"); }

}  // namespace Zemb
