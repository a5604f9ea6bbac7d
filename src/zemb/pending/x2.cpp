// X2 camera operations this build does not provide yet.
#include "core/errors.h"
#include "zemb/x2.h"

// Each source file defines its own PENDING with its own class prefix, here giving texts such as
// "X2::Open". The two definitions differ, so they can live side by side only while the files are
// compiled as separate translation units; including both in one would redefine the macro.
#define PENDING(Result, name) return zemb::not_implemented<Result>("X2::" name)

namespace Zemb {

// The handle comes from not_implemented<X2>; the device argument is not read and no state is kept
// between calls.
X2 X2::Create(const Device&) { PENDING(X2, "Create"); }
// The argument is a reference, but the handle is left as it was, so it still compares the same
// after the call.
void X2::Destroy(X2&) { PENDING(void, "Destroy"); }
bool X2::Open() { PENDING(bool, "Open"); }
bool X2::IsOpen() { PENDING(bool, "IsOpen"); }
void X2::Close() { PENDING(void, "Close"); }
bool X2::IsValid() { PENDING(bool, "IsValid"); }
bool X2::IsPhysicallyConnected() { PENDING(bool, "IsPhysicallyConnected"); }
bool X2::Capture(const CaptureOptions&) { PENDING(bool, "Capture"); }
bool X2::Capture() { PENDING(bool, "Capture"); }
// The two overloads share one reported name, as the Capture overloads do. No scan state is
// recorded, so the start, get and stop methods do not depend on one another's order here.
bool X2::StartFixedLineScan(const CaptureOptions&) { PENDING(bool, "StartFixedLineScan"); }
bool X2::StartFixedLineScan() { PENDING(bool, "StartFixedLineScan"); }
PointMap X2::GetFixedLineScanPointMap() { PENDING(PointMap, "GetFixedLineScanPointMap"); }
// This overload leaves the caller's PointMap handle unchanged and answers through the bool, while
// the one above returns a handle by value. Both report "X2::GetFixedLineScanPointMap".
bool X2::GetFixedLineScanPointMap(PointMap&) { PENDING(bool, "GetFixedLineScanPointMap"); }
bool X2::StopFixedLineScan() { PENDING(bool, "StopFixedLineScan"); }
// The CameraID is ignored, so the outcome is the same whichever camera is asked for.
bool X2::Capture2D(CameraID, const CaptureOptions&) { PENDING(bool, "Capture2D"); }
bool X2::Capture2D(CameraID) { PENDING(bool, "Capture2D"); }
bool X2::SetBandwidth(float) { PENDING(bool, "SetBandwidth"); }
bool X2::SetCustomTransformation(const CustomTransformOptions&) { PENDING(bool, "SetCustomTransformation"); }
bool X2::GetCustomTransformation(CustomTransformOptions&) { PENDING(bool, "GetCustomTransformation"); }
bool X2::GetCameraResolution(Size&) { PENDING(bool, "GetCameraResolution"); }
bool X2::GetProjectorTemperature(float&) { PENDING(bool, "GetProjectorTemperature"); }
Image X2::GetImage(CameraID) { PENDING(Image, "GetImage"); }
PointMap X2::GetPointMap() { PENDING(PointMap, "GetPointMap"); }
ConfidenceMap X2::GetConfidenceMap() { PENDING(ConfidenceMap, "GetConfidenceMap"); }
CorrespondMap X2::GetCorrespondMap() { PENDING(CorrespondMap, "GetCorrespondMap"); }
bool X2::SaveEncodedImagesData(const char*) { PENDING(bool, "SaveEncodedImagesData"); }
DepthMap X2::GetDepthMap() { PENDING(DepthMap, "GetDepthMap"); }
bool X2::AutoWhiteBalance(int, const CaptureOptions&, const ROI&) { PENDING(bool, "AutoWhiteBalance"); }
// The float* is never dereferenced, so its buffer keeps its contents and a caller must check the
// bool before reading a matrix from it.
bool X2::GetExtrinsicMatrix(CameraID, float*) { PENDING(bool, "GetExtrinsicMatrix"); }
bool X2::GetIntrinsicParameters(CameraID, float*, float*) { PENDING(bool, "GetIntrinsicParameters"); }
bool X2::GetExposureTimeRange(int*, int*) { PENDING(bool, "GetExposureTimeRange"); }
bool X2::GetGainRange(float*, float*) { PENDING(bool, "GetGainRange"); }
bool X2::GetGammaRange(float*, float*) { PENDING(bool, "GetGammaRange"); }
// Of the three arguments only the float& could carry a result, and it is not assigned.
bool X2::GetCameraTemperature(CameraID, CameraTempSelector, float&) { PENDING(bool, "GetCameraTemperature"); }
bool X2::SaveCaptureOptionParameters(const CaptureOptions&) { PENDING(bool, "SaveCaptureOptionParameters"); }
bool X2::LoadCaptureOptionParameters(CaptureOptions&) { PENDING(bool, "LoadCaptureOptionParameters"); }
bool X2::GetAutoCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoCaptureSetting"); }
bool X2::GetAutoHdrCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoHdrCaptureSetting"); }
bool X2::GetAutoNoiseRemovalSetting(CaptureOptions&) { PENDING(bool, "GetAutoNoiseRemovalSetting"); }
bool X2::LoadSettingFromFile(const char*) { PENDING(bool, "LoadSettingFromFile"); }
bool X2::SaveSettingToFile(const char*) { PENDING(bool, "SaveSettingToFile"); }
bool X2::CheckRoi(ROI) { PENDING(bool, "CheckRoi"); }
// Takes the region by value and returns what not_implemented<ROI> gives, so the caller's own copy
// is unaffected.
ROI X2::AutoAdjustRoi(ROI) { PENDING(ROI, "AutoAdjustRoi"); }
bool X2::GetRoiRange(ROIRange&) { PENDING(bool, "GetRoiRange"); }
bool X2::OpenProtectiveCover() { PENDING(bool, "OpenProtectiveCover"); }
bool X2::CloseProtectiveCover() { PENDING(bool, "CloseProtectiveCover"); }
bool X2::ResetProtectiveCover() { PENDING(bool, "ResetProtectiveCover"); }
bool X2::OpenProtectiveCoverAsync() { PENDING(bool, "OpenProtectiveCoverAsync"); }
bool X2::CloseProtectiveCoverAsync() { PENDING(bool, "CloseProtectiveCoverAsync"); }
// The status variable is not assigned, so a value left from before the call must not be taken for
// a reading.
bool X2::GetProtectiveCoverStatus(ProtectiveCoverStatus&) { PENDING(bool, "GetProtectiveCoverStatus"); }

}  // namespace Zemb
