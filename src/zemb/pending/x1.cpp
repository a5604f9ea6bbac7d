// X1 camera operations this build does not provide yet.
#include "core/errors.h"
#include "zemb/x1.h"

// Expands to a whole return statement, so it must be the last thing in a body, and the caller
// supplies the semicolon. `name` has to be a string literal, because the compiler joins it to the
// prefix: "Open" becomes "X1::Open". Result must match the method's return type and cannot hold a
// bare comma, which the preprocessor would take as a second argument.
#define PENDING(Result, name) return zemb::not_implemented<Result>("X1::" name)

namespace Zemb {

// Neither the device nor the camera ID is looked at; the handle returned is the value
// not_implemented<X1> produces.
X1 X1::Create(const Device&, CameraID) { PENDING(X1, "Create"); }
// Returning a void expression from a void function is legal C++, which lets the same macro serve
// methods without a result. The handle passed by reference is not changed.
void X1::Destroy(X1&) { PENDING(void, "Destroy"); }
bool X1::Open() { PENDING(bool, "Open"); }
bool X1::IsOpen() { PENDING(bool, "IsOpen"); }
void X1::Close() { PENDING(void, "Close"); }
bool X1::IsValid() { PENDING(bool, "IsValid"); }
bool X1::IsPhysicallyConnected() { PENDING(bool, "IsPhysicallyConnected"); }
// Both Capture overloads report the same name, so the text does not tell which one was called. The
// same holds for the two Capture2D overloads.
bool X1::Capture(const CaptureOptions&) { PENDING(bool, "Capture"); }
bool X1::Capture() { PENDING(bool, "Capture"); }
bool X1::Capture2D(const CaptureOptions&) { PENDING(bool, "Capture2D"); }
bool X1::Capture2D() { PENDING(bool, "Capture2D"); }
bool X1::SetBandwidth(float) { PENDING(bool, "SetBandwidth"); }
bool X1::SetCustomTransformation(const CustomTransformOptions&) { PENDING(bool, "SetCustomTransformation"); }
// The options passed by reference are not filled in, so a caller must test the bool before using
// them.
bool X1::GetCustomTransformation(CustomTransformOptions&) { PENDING(bool, "GetCustomTransformation"); }
bool X1::GetCameraResolution(Size&) { PENDING(bool, "GetCameraResolution"); }
bool X1::GetProjectorTemperature(float&) { PENDING(bool, "GetProjectorTemperature"); }
Image X1::GetImage() { PENDING(Image, "GetImage"); }
// Neither pointer is dereferenced or written: variables set to 0 and 0 before the call are still 0
// and 0 after it.
bool X1::GetExposureTimeRange(int*, int*) { PENDING(bool, "GetExposureTimeRange"); }
bool X1::GetGainRange(float*, float*) { PENDING(bool, "GetGainRange"); }
bool X1::GetGammaRange(float*, float*) { PENDING(bool, "GetGammaRange"); }
bool X1::GetCameraTemperature(CameraTempSelector, float&) { PENDING(bool, "GetCameraTemperature"); }
DepthMap X1::GetDepthMap() { PENDING(DepthMap, "GetDepthMap"); }
PointMap X1::GetPointMap() { PENDING(PointMap, "GetPointMap"); }
ConfidenceMap X1::GetConfidenceMap() { PENDING(ConfidenceMap, "GetConfidenceMap"); }
bool X1::SaveEncodedImagesData(const char*) { PENDING(bool, "SaveEncodedImagesData"); }
bool X1::SetBalanceRatio(BalanceSelector, float) { PENDING(bool, "SetBalanceRatio"); }
bool X1::GetBalanceRatio(BalanceSelector, float*) { PENDING(bool, "GetBalanceRatio"); }
bool X1::GetBalanceRange(BalanceSelector, float*, float*) { PENDING(bool, "GetBalanceRange"); }
bool X1::AutoWhiteBalance(int, const CaptureOptions&, const ROI&) { PENDING(bool, "AutoWhiteBalance"); }
bool X1::GetExtrinsicMatrix(float*) { PENDING(bool, "GetExtrinsicMatrix"); }
bool X1::GetIntrinsicParameters(float*, float*) { PENDING(bool, "GetIntrinsicParameters"); }
bool X1::SaveCaptureOptionParameters(const CaptureOptions&) { PENDING(bool, "SaveCaptureOptionParameters"); }
// The caller's options keep the values they had before the call, as they do in the GetAuto...
// methods below.
bool X1::LoadCaptureOptionParameters(CaptureOptions&) { PENDING(bool, "LoadCaptureOptionParameters"); }
bool X1::GetAutoCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoCaptureSetting"); }
bool X1::GetAutoHdrCaptureSetting(CaptureOptions&, const ROI&) { PENDING(bool, "GetAutoHdrCaptureSetting"); }
bool X1::GetAutoNoiseRemovalSetting(CaptureOptions&) { PENDING(bool, "GetAutoNoiseRemovalSetting"); }
bool X1::LoadSettingFromFile(const char*) { PENDING(bool, "LoadSettingFromFile"); }
bool X1::SaveSettingToFile(const char*) { PENDING(bool, "SaveSettingToFile"); }
bool X1::CheckRoi(ROI) { PENDING(bool, "CheckRoi"); }
// The region passed in is not handed back; the result comes from not_implemented<ROI> alone.
ROI X1::AutoAdjustRoi(ROI) { PENDING(ROI, "AutoAdjustRoi"); }
bool X1::GetRoiRange(ROIRange&) { PENDING(bool, "GetRoiRange"); }
bool X1::OpenProtectiveCover() { PENDING(bool, "OpenProtectiveCover"); }
bool X1::CloseProtectiveCover() { PENDING(bool, "CloseProtectiveCover"); }
bool X1::ResetProtectiveCover() { PENDING(bool, "ResetProtectiveCover"); }
// The Async methods report in the calling thread, just like the plain ones; no work is started
// that would have to be waited for.
bool X1::OpenProtectiveCoverAsync() { PENDING(bool, "OpenProtectiveCoverAsync"); }
bool X1::CloseProtectiveCoverAsync() { PENDING(bool, "CloseProtectiveCoverAsync"); }
bool X1::GetProtectiveCoverStatus(ProtectiveCoverStatus&) { PENDING(bool, "GetProtectiveCoverStatus"); }

}  // namespace Zemb
