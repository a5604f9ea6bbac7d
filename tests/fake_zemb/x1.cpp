// The X1 camera, as scripted.
//
// Every call records [camera handle, arguments...] and answers the scripted "result" (false, the empty
// handle or an empty ROI when none). A record argument is recorded as its bytes followed by its address,
// so a test can tell the caller's own record from a private copy. Out-values are written only when
// scripted, so a test sees what the binding put there before the call: "low"/"high" and "value" for
// scalars, "values"/"values2" for float arrays, "record" (hex bytes) for records.
#include <cstdint>

#include "answers.h"
#include "zemb/x1.h"

namespace {

using fake::json;
using Zemb::X1;

// Builds the logged argument list: the handle goes in as one element and the caller's arguments
// follow in order, so [0.5] becomes [handle, 0.5]. Taking args by value lets its elements be moved
// out.
json with_camera(const X1& camera, json args) {
    json all = json::array({fake::handle(camera)});
    for (auto& a : args) all.push_back(std::move(a));
    return all;
}

// Common path of the bool-returning methods. The same op string names the log entry and selects
// the script, so it must match what the test uses. The call is logged even when the scripted
// result is false.
bool answer(const char* op, const X1& camera, json args = json::array()) {
    fake::record_locked_call(op, with_camera(camera, std::move(args)));
    return fake::result<bool>(op, false);
}

// A record passed by reference: its bytes and where it lives.
template <typename Record>
json by_reference(const Record& record) {
    // Record must be bound by reference down to this point, since a by-value parameter would log
    // the address of a local copy. The two-element array can serve directly as an args list,
    // giving bytes first and address second.
    return json::array({fake::record(record), fake::address(&record)});
}

// Enumerators convert implicitly to a fixed unsigned type here, so they enter the JSON as plain
// numbers.
std::uint32_t value_of(std::uint32_t e) { return e; }

template <typename T>
void write_value(const char* op, const char* key, T* out) {
    const json s = fake::script(op);
    // A null pointer or a missing key leaves the target untouched.
    if (out && s.contains(key)) *out = s[key].get<T>();
}

void write_values(const char* op, const char* key, float* out, std::size_t count) {
    const json s = fake::script(op);
    if (!out || !s.contains(key)) return;
    // Stops at the shorter of the two lengths: with count 16 and three scripted numbers, out[0] to
    // out[2] change and the other 13 keep their values. Extra scripted numbers are ignored, so the
    // caller's buffer is not overrun.
    for (std::size_t i = 0; i < count && i < s[key].size(); ++i) out[i] = s[key][i].get<float>();
}

template <typename Record>
bool record_out(const char* op, const X1& camera, Record& out) {
    // Logging has to come before the write, otherwise the log would show the scripted bytes
    // instead of what the caller passed in. The write does not depend on ok, so a test can script
    // a failure that still fills the record.
    const bool ok = answer(op, camera, json::array({fake::record(out)}));
    fake::write_record(op, "record", out);
    return ok;
}

// A call with two scalar out-values after `args`.
template <typename T>
bool two_values(const char* op, const X1& camera, json args, T* low, T* high) {
    // The caller has already copied the incoming values into args, so these writes cannot alter
    // the log. Each limit has its own key: scripting just "low" leaves *high as it was.
    const bool ok = answer(op, camera, std::move(args));
    write_value(op, "low", low);
    write_value(op, "high", high);
    return ok;
}

template <typename T>
bool one_value(const char* op, const X1& camera, json args, T* out) {
    const bool ok = answer(op, camera, std::move(args));
    write_value(op, "value", out);
    return ok;
}

// Logs two arguments after the camera handle without a region (options bytes, options address) and
// four with one (then region bytes, region address). The options are both input and output.
bool auto_setting(const char* op, const X1& camera, X1::CaptureOptions& opts, const Zemb::ROI* roi) {
    json args = by_reference(opts);
    if (roi) {
        json region = by_reference(*roi);
        // Splices the pair in flat; pushing region whole would nest it and shift what tests find
        // at each position.
        args.insert(args.end(), region.begin(), region.end());
    }
    const bool ok = answer(op, camera, std::move(args));
    fake::write_record(op, "record", opts);
    return ok;
}

}  // namespace

namespace Zemb {

X1 X1::Create(const Device& device, CameraID camid) {
    // No camera exists yet, so this bypasses answer() and the device handle takes the first
    // position.
    fake::record_locked_call("X1::Create", json::array({fake::handle(device), value_of(camid)}));
    return fake::handle_result<X1>("X1::Create");
}

void X1::Destroy(X1& camera) {
    // Must run before the handle is rewritten below, so the log shows which camera was destroyed.
    answer("X1::Destroy", camera);
    // What the library leaves in the caller's value, when scripted.
    const json s = fake::script("X1::Destroy");
    if (s.contains("leaves")) {
        // "leaves" is [slot, generation]: [7, 2] sets slot 7 and generation 2. Without the key the
        // caller's handle stays as it was.
        camera.slot = s["leaves"].at(0).get<std::uint32_t>();
        camera.generation = s["leaves"].at(1).get<std::uint32_t>();
    }
}

bool X1::Open() { return answer("X1::Open", *this); }
bool X1::IsOpen() { return answer("X1::IsOpen", *this); }
void X1::Close() { answer("X1::Close", *this); }
bool X1::IsValid() { return answer("X1::IsValid", *this); }
bool X1::IsPhysicallyConnected() { return answer("X1::IsPhysicallyConnected", *this); }
// The suffix in the op name keeps the overloads apart, so each can be scripted separately and a
// test can tell which one was reached.
bool X1::Capture(const CaptureOptions& opts) { return answer("X1::Capture(opts)", *this, by_reference(opts)); }
bool X1::Capture() { return answer("X1::Capture()", *this); }
bool X1::Capture2D(const CaptureOptions& opts) { return answer("X1::Capture2D(opts)", *this, by_reference(opts)); }
bool X1::Capture2D() { return answer("X1::Capture2D()", *this); }
bool X1::SetBandwidth(float fraction) { return answer("X1::SetBandwidth", *this, json::array({fraction})); }

bool X1::SetCustomTransformation(const CustomTransformOptions& opts) {
    return answer("X1::SetCustomTransformation", *this, by_reference(opts));
}

bool X1::GetCustomTransformation(CustomTransformOptions& opts) {
    return record_out("X1::GetCustomTransformation", *this, opts);
}

bool X1::GetCameraResolution(Size& size) { return record_out("X1::GetCameraResolution", *this, size); }

bool X1::GetProjectorTemperature(float& celsius) {
    return one_value("X1::GetProjectorTemperature", *this, json::array({celsius}), &celsius);
}

// Returns a handle instead of a bool, so it goes through handle_query, as the map getters below
// do.
Image X1::GetImage() { return fake::handle_query<Image>("X1::GetImage", *this); }

bool X1::GetExposureTimeRange(int* min, int* max) {
    // Both pointers are dereferenced to log their incoming values, so they must be non-null and
    // point to initialized values, although write_value itself accepts null.
    return two_values("X1::GetExposureTimeRange", *this, json::array({*min, *max}), min, max);
}

bool X1::GetGainRange(float* min, float* max) {
    return two_values("X1::GetGainRange", *this, json::array({*min, *max}), min, max);
}

bool X1::GetGammaRange(float* min, float* max) {
    return two_values("X1::GetGammaRange", *this, json::array({*min, *max}), min, max);
}

bool X1::GetCameraTemperature(CameraTempSelector selector, float& celsius) {
    return one_value("X1::GetCameraTemperature", *this, json::array({value_of(selector), celsius}), &celsius);
}

DepthMap X1::GetDepthMap() { return fake::handle_query<DepthMap>("X1::GetDepthMap", *this); }
PointMap X1::GetPointMap() { return fake::handle_query<PointMap>("X1::GetPointMap", *this); }
ConfidenceMap X1::GetConfidenceMap() { return fake::handle_query<ConfidenceMap>("X1::GetConfidenceMap", *this); }

bool X1::SaveEncodedImagesData(const char* path) {
    return answer("X1::SaveEncodedImagesData", *this, json::array({fake::text(path)}));
}

bool X1::SetBalanceRatio(BalanceSelector selector, float ratio) {
    return answer("X1::SetBalanceRatio", *this, json::array({value_of(selector), ratio}));
}

bool X1::GetBalanceRatio(BalanceSelector selector, float* ratio) {
    return one_value("X1::GetBalanceRatio", *this, json::array({value_of(selector), *ratio}), ratio);
}

bool X1::GetBalanceRange(BalanceSelector selector, float* min, float* max) {
    return two_values("X1::GetBalanceRange", *this, json::array({value_of(selector), *min, *max}), min, max);
}

bool X1::AutoWhiteBalance(int iterations, const CaptureOptions& opts, const ROI& roi) {
    json args = json::array({iterations});
    // Flattens both pairs, giving iterations, options bytes, options address, region bytes, region
    // address after the camera handle.
    for (json part : {by_reference(opts), by_reference(roi)}) args.insert(args.end(), part.begin(), part.end());
    return answer("X1::AutoWhiteBalance", *this, std::move(args));
}

bool X1::GetExtrinsicMatrix(float* matrix16) {
    const char* op = "X1::GetExtrinsicMatrix";
    // The vector copies all 16 floats before the write, so the buffer must be fully readable on
    // entry. The copy is logged as one nested array, not as 16 arguments.
    const bool ok = answer(op, *this, json::array({std::vector<float>(matrix16, matrix16 + 16)}));
    write_values(op, "values", matrix16, 16);
    return ok;
}

bool X1::GetIntrinsicParameters(float* matrix9, float* distortion5) {
    const char* op = "X1::GetIntrinsicParameters";
    const bool ok = answer(op, *this, json::array({std::vector<float>(matrix9, matrix9 + 9),
                                                  std::vector<float>(distortion5, distortion5 + 5)}));
    // Separate keys let a test script either array alone; the other keeps its incoming contents.
    write_values(op, "values", matrix9, 9);
    write_values(op, "values2", distortion5, 5);
    return ok;
}

bool X1::SaveCaptureOptionParameters(const CaptureOptions& opts) {
    return answer("X1::SaveCaptureOptionParameters", *this, by_reference(opts));
}

bool X1::LoadCaptureOptionParameters(CaptureOptions& opts) {
    return record_out("X1::LoadCaptureOptionParameters", *this, opts);
}

bool X1::GetAutoCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return auto_setting("X1::GetAutoCaptureSetting", *this, opts, &roi);
}

bool X1::GetAutoHdrCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    return auto_setting("X1::GetAutoHdrCaptureSetting", *this, opts, &roi);
}

bool X1::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    // A null region makes the helper log the options pair alone.
    return auto_setting("X1::GetAutoNoiseRemovalSetting", *this, opts, nullptr);
}

bool X1::LoadSettingFromFile(const char* path) {
    return answer("X1::LoadSettingFromFile", *this, json::array({fake::text(path)}));
}

bool X1::SaveSettingToFile(const char* path) {
    return answer("X1::SaveSettingToFile", *this, json::array({fake::text(path)}));
}

// The region arrives by value, so its address would say nothing about the caller's object and just
// the bytes are logged.
bool X1::CheckRoi(ROI roi) { return answer("X1::CheckRoi", *this, json::array({fake::record(roi)})); }

ROI X1::AutoAdjustRoi(ROI roi) {
    fake::record_locked_call("X1::AutoAdjustRoi", with_camera(*this, json::array({fake::record(roi)})));
    // Starts from a fresh ROI, not from the argument, so an unscripted call does not echo the
    // region it was given.
    ROI adjusted;
    fake::write_record("X1::AutoAdjustRoi", "record", adjusted);
    return adjusted;
}

bool X1::GetRoiRange(ROIRange& range) { return record_out("X1::GetRoiRange", *this, range); }
bool X1::OpenProtectiveCover() { return answer("X1::OpenProtectiveCover", *this); }
bool X1::CloseProtectiveCover() { return answer("X1::CloseProtectiveCover", *this); }
bool X1::ResetProtectiveCover() { return answer("X1::ResetProtectiveCover", *this); }
bool X1::OpenProtectiveCoverAsync() { return answer("X1::OpenProtectiveCoverAsync", *this); }
bool X1::CloseProtectiveCoverAsync() { return answer("X1::CloseProtectiveCoverAsync", *this); }

bool X1::GetProtectiveCoverStatus(ProtectiveCoverStatus& status) {
    const char* op = "X1::GetProtectiveCoverStatus";
    const bool ok = answer(op, *this, json::array({value_of(status)}));
    // Goes through a plain integer because the script holds a number. It is seeded with the
    // incoming status, so casting back without a scripted "value" restores the same status.
    std::uint32_t scripted = status;
    write_value(op, "value", &scripted);
    status = static_cast<ProtectiveCoverStatus>(scripted);
    return ok;
}

}  // namespace Zemb
