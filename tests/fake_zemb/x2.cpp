// The X2 camera, as scripted.
//
// Every operation records "X2::<name>" with the camera's handle first, then its arguments: enumerations
// as their numbers, records as their bytes, and a record or buffer handed over by reference or pointer
// as [contents, address], so a test sees both what the binding preset and whether the library got the
// caller's own record or a copy. Out-values are written from the script under the keys named below;
// unscripted ones stay as the binding preset them. A result not scripted is false (or the empty handle).
#include "answers.h"
#include "zemb/x2.h"

namespace {

using fake::json;
using Zemb::X2;

const char* const kPrefix = "X2::";

std::string op_name(const char* name) { return std::string(kPrefix) + name; }

json number(std::uint32_t value) { return value; }

// A record or buffer passed by reference: its contents and where it lies.
json given(const void* data, std::size_t size) { return json::array({fake::bytes(data, size), fake::address(data)}); }

template <typename Record>
json given(const Record& record) {
    return given(&record, sizeof(Record));
}

// Records the call on `self` and answers the scripted bool.
bool call(const char* name, const X2& self, json args = json::array()) {
    const std::string op = op_name(name);
    args.insert(args.begin(), fake::handle(self));
    fake::record_locked_call(op.c_str(), std::move(args));
    return fake::result<bool>(op.c_str(), false);
}

template <typename Handle>
Handle handle_call(const char* name, const X2& self, json args = json::array()) {
    const std::string op = op_name(name);
    args.insert(args.begin(), fake::handle(self));
    fake::record_locked_call(op.c_str(), std::move(args));
    return fake::handle_result<Handle>(op.c_str());
}

// Writes the scripted [slot, generation] under `key` into `value`.
void write_handle(const char* name, const char* key, Zemb::HandleValue& value) {
    const json s = fake::script(op_name(name).c_str());
    if (!s.contains(key)) return;
    value.slot = s[key].at(0).get<std::uint32_t>();
    value.generation = s[key].at(1).get<std::uint32_t>();
}

// Writes the scripted bytes under `key` into `out`.
void write(const char* name, const char* key, void* out, std::size_t size) {
    fake::write_bytes(op_name(name).c_str(), key, out, size);
}

template <typename Value>
void write_value(const char* name, const char* key, Value& out) {
    write(name, key, &out, sizeof(Value));
}

// A pair of limits: recorded as given, written from "low" and "high".
template <typename Value>
bool limits(const char* name, const X2& self, Value* low, Value* high) {
    const bool ok = call(name, self, json::array({given(*low), given(*high)}));
    write_value(name, "low", *low);
    write_value(name, "high", *high);
    return ok;
}

// A record filled through a reference: recorded as given, written from "record".
template <typename Record>
bool fill(const char* name, const X2& self, Record& record, json extra = json::array()) {
    extra.push_back(given(record));
    const bool ok = call(name, self, std::move(extra));
    write_value(name, "record", record);
    return ok;
}

// Options worked out in a region: both recorded as given, the options written from "record".
bool auto_setting(const char* name, const X2& self, X2::CaptureOptions& opts, const Zemb::ROI& roi) {
    const bool ok = call(name, self, json::array({given(opts), given(roi)}));
    write_value(name, "record", opts);
    return ok;
}

}  // namespace

namespace Zemb {

X2 X2::Create(const Device& device) {
    fake::record_locked_call("X2::Create", json::array({fake::handle(device)}));
    return fake::handle_result<X2>("X2::Create");
}

// The handle inside the caller's object may be rewritten ("handle"), as a real library clears it.
void X2::Destroy(X2& camera) {
    fake::record_locked_call("X2::Destroy", json::array({fake::handle(camera)}));
    write_handle("Destroy", "handle", camera);
}

bool X2::Open() { return call("Open", *this); }
bool X2::IsOpen() { return call("IsOpen", *this); }
void X2::Close() { call("Close", *this); }
bool X2::IsValid() { return call("IsValid", *this); }
bool X2::IsPhysicallyConnected() { return call("IsPhysicallyConnected", *this); }
bool X2::Capture(const CaptureOptions& opts) { return call("Capture", *this, json::array({given(opts)})); }
bool X2::Capture() { return call("Capture", *this); }

bool X2::StartFixedLineScan(const CaptureOptions& opts) {
    return call("StartFixedLineScan", *this, json::array({given(opts)}));
}

bool X2::StartFixedLineScan() { return call("StartFixedLineScan", *this); }
PointMap X2::GetFixedLineScanPointMap() { return handle_call<PointMap>("GetFixedLineScanPointMap", *this); }

// The map's handle is rewritten from "map" when scripted.
bool X2::GetFixedLineScanPointMap(PointMap& map) {
    const bool ok = call("GetFixedLineScanPointMap", *this, json::array({fake::handle(map)}));
    write_handle("GetFixedLineScanPointMap", "map", map);
    return ok;
}

bool X2::StopFixedLineScan() { return call("StopFixedLineScan", *this); }

bool X2::Capture2D(CameraID cid, const CaptureOptions& opts) {
    return call("Capture2D", *this, json::array({number(cid), given(opts)}));
}

bool X2::Capture2D(CameraID cid) { return call("Capture2D", *this, json::array({number(cid)})); }
bool X2::SetBandwidth(float fraction) { return call("SetBandwidth", *this, json::array({fraction})); }

bool X2::SetCustomTransformation(const CustomTransformOptions& opts) {
    return call("SetCustomTransformation", *this, json::array({given(opts)}));
}

bool X2::GetCustomTransformation(CustomTransformOptions& opts) { return fill("GetCustomTransformation", *this, opts); }
bool X2::GetCameraResolution(Size& size) { return fill("GetCameraResolution", *this, size); }
bool X2::GetProjectorTemperature(float& celsius) { return fill("GetProjectorTemperature", *this, celsius); }
Image X2::GetImage(CameraID cid) { return handle_call<Image>("GetImage", *this, json::array({number(cid)})); }
PointMap X2::GetPointMap() { return handle_call<PointMap>("GetPointMap", *this); }
ConfidenceMap X2::GetConfidenceMap() { return handle_call<ConfidenceMap>("GetConfidenceMap", *this); }
CorrespondMap X2::GetCorrespondMap() { return handle_call<CorrespondMap>("GetCorrespondMap", *this); }

bool X2::SaveEncodedImagesData(const char* path) {
    return call("SaveEncodedImagesData", *this, json::array({fake::text(path)}));
}

DepthMap X2::GetDepthMap() { return handle_call<DepthMap>("GetDepthMap", *this); }

bool X2::AutoWhiteBalance(int iterations, const CaptureOptions& opts, const ROI& roi) {
    return call("AutoWhiteBalance", *this, json::array({iterations, given(opts), given(roi)}));
}

// The 16 matrix entries from "matrix"; the 9 and 5 intrinsic values from "matrix" and "distortion".
bool X2::GetExtrinsicMatrix(CameraID cid, float* matrix16) {
    const bool ok = call("GetExtrinsicMatrix", *this, json::array({number(cid), given(matrix16, 16 * sizeof(float))}));
    write("GetExtrinsicMatrix", "matrix", matrix16, 16 * sizeof(float));
    return ok;
}

bool X2::GetIntrinsicParameters(CameraID cid, float* matrix9, float* distortion5) {
    const bool ok = call("GetIntrinsicParameters", *this,
                         json::array({number(cid), given(matrix9, 9 * sizeof(float)),
                                      given(distortion5, 5 * sizeof(float))}));
    write("GetIntrinsicParameters", "matrix", matrix9, 9 * sizeof(float));
    write("GetIntrinsicParameters", "distortion", distortion5, 5 * sizeof(float));
    return ok;
}

bool X2::GetExposureTimeRange(int* min, int* max) { return limits("GetExposureTimeRange", *this, min, max); }
bool X2::GetGainRange(float* min, float* max) { return limits("GetGainRange", *this, min, max); }
bool X2::GetGammaRange(float* min, float* max) { return limits("GetGammaRange", *this, min, max); }

bool X2::GetCameraTemperature(CameraID cid, CameraTempSelector selector, float& celsius) {
    return fill("GetCameraTemperature", *this, celsius, json::array({number(cid), number(selector)}));
}

bool X2::SaveCaptureOptionParameters(const CaptureOptions& opts) {
    return call("SaveCaptureOptionParameters", *this, json::array({given(opts)}));
}

bool X2::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return fill("LoadCaptureOptionParameters", *this, opts);
}

bool X2::GetAutoCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return auto_setting("GetAutoCaptureSetting", *this, opts, roi);
}

bool X2::GetAutoHdrCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return auto_setting("GetAutoHdrCaptureSetting", *this, opts, roi);
}

bool X2::GetAutoNoiseRemovalSetting(CaptureOptions& opts) { return fill("GetAutoNoiseRemovalSetting", *this, opts); }

bool X2::LoadSettingFromFile(const char* path) {
    return call("LoadSettingFromFile", *this, json::array({fake::text(path)}));
}

bool X2::SaveSettingToFile(const char* path) { return call("SaveSettingToFile", *this, json::array({fake::text(path)})); }
bool X2::CheckRoi(ROI roi) { return call("CheckRoi", *this, json::array({fake::record(roi)})); }

// The region answered is the scripted "record", else the one given.
ROI X2::AutoAdjustRoi(ROI roi) {
    call("AutoAdjustRoi", *this, json::array({fake::record(roi)}));
    write_value("AutoAdjustRoi", "record", roi);
    return roi;
}

bool X2::GetRoiRange(ROIRange& range) { return fill("GetRoiRange", *this, range); }
bool X2::OpenProtectiveCover() { return call("OpenProtectiveCover", *this); }
bool X2::CloseProtectiveCover() { return call("CloseProtectiveCover", *this); }
bool X2::ResetProtectiveCover() { return call("ResetProtectiveCover", *this); }
bool X2::OpenProtectiveCoverAsync() { return call("OpenProtectiveCoverAsync", *this); }
bool X2::CloseProtectiveCoverAsync() { return call("CloseProtectiveCoverAsync", *this); }

bool X2::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    return fill("GetProtectiveCoverStatus", *this, status);
}

}  // namespace Zemb
