// The X2 camera: a device used as two cameras (left and right) with its projector.
//
// Every method makes one library call with the interpreter lock released. Out-values come back in a
// tuple after the library's flag; each starts at zero (or its record's default), so a library that
// writes nothing never shows Python uninitialised memory.
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/camera_calls.h"
#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/x2.h"

namespace pyzemb {
namespace {

using Zemb::CameraID;
using Zemb::ROI;
using Zemb::X2;
using Options = X2::CaptureOptions;
using Transform = X2::CustomTransformOptions;

// The library fills these float arrays; they start as zeros.
std::tuple<bool, std::vector<float>> extrinsic_matrix(X2& camera, CameraID cid) {
    std::vector<float> matrix(16, 0.0f);
    const bool ok = camera.GetExtrinsicMatrix(cid, matrix.data());
    return {ok, std::move(matrix)};
}

std::tuple<bool, std::vector<float>, std::vector<float>> intrinsic_parameters(X2& camera, CameraID cid) {
    std::vector<float> matrix(9, 0.0f), distortion(5, 0.0f);
    const bool ok = camera.GetIntrinsicParameters(cid, matrix.data(), distortion.data());
    return {ok, std::move(matrix), std::move(distortion)};
}

}  // namespace

void register_x2_camera(py::module_& m) {
    py::class_<X2> camera(m, "X2");
    camera.def(py::init<>(), released())
        .def_static("Create", &X2::Create, py::arg("device"), released())
        .def_static("Destroy", destroy_camera<X2>("X2.Destroy"), released())
        .def("Open", method(&X2::Open), released());
    FlagQuery<X2, &X2::IsOpen>::define(camera, "IsOpen");
    camera.def("Close", method(&X2::Close), released())
        .def("IsValid", method(&X2::IsValid), released())
        .def("IsPhysicallyConnected", method(&X2::IsPhysicallyConnected), released())
        // Options taken by value: the library works on a private copy of the caller's record.
        .def("Capture", [](X2& camera, Options opts) { return camera.Capture(opts); }, released())
        .def("Capture", method(static_cast<bool (X2::*)()>(&X2::Capture)), released())
        .def("StartFixedLineScan", [](X2& camera, Options opts) { return camera.StartFixedLineScan(opts); },
             released())
        .def("StartFixedLineScan", method(static_cast<bool (X2::*)()>(&X2::StartFixedLineScan)), released())
        // The line scan's own map belongs to the camera, as its frame does: X2.Destroy refuses while it
        // is viewed.
        .def("GetFixedLineScanPointMap",
             frame_part(static_cast<Zemb::PointMap (X2::*)()>(&X2::GetFixedLineScanPointMap)), released())
        // The library fills the handle inside the caller's PointMap object, which stays the caller's.
        .def("GetFixedLineScanPointMap",
             method(static_cast<bool (X2::*)(Zemb::PointMap&)>(&X2::GetFixedLineScanPointMap)), released())
        .def("StopFixedLineScan", method(&X2::StopFixedLineScan), released())
        // With options the library reads the caller's record. With the camera id alone it captures with
        // the camera's current options (those last loaded, else the defaults), as Capture() does, rather
        // than with a default record that would ignore loaded settings.
        .def("Capture2D", method(static_cast<bool (X2::*)(CameraID, const Options&)>(&X2::Capture2D)),
             py::arg("cid"), py::arg("opts"), released())
        .def("Capture2D", method(static_cast<bool (X2::*)(CameraID)>(&X2::Capture2D)), py::arg("cid"), released())
        .def("SetBandwidth", method(&X2::SetBandwidth), released())
        .def("SetCustomTransformation",
             [](X2& camera, Transform opts) { return camera.SetCustomTransformation(opts); }, released())
        .def("GetCustomTransformation", record_result(&X2::GetCustomTransformation), released())
        .def("GetCameraResolution", record_result(&X2::GetCameraResolution), released())
        .def(
            "GetProjectorTemperature",
            [](X2& camera) {
                float celsius = 0.0f;
                const bool ok = camera.GetProjectorTemperature(celsius);
                return std::make_tuple(ok, celsius);
            },
            released())
        .def("GetImage", frame_part(&X2::GetImage), released())
        .def("GetPointMap", frame_part(&X2::GetPointMap), released())
        .def("GetConfidenceMap", frame_part(&X2::GetConfidenceMap), released())
        .def("GetCorrespondMap", frame_part(&X2::GetCorrespondMap), released())
        .def("SaveEncodedImagesData", path_method(&X2::SaveEncodedImagesData), released())
        .def("GetDepthMap", frame_part(&X2::GetDepthMap), released())
        .def("AutoWhiteBalance", method(&X2::AutoWhiteBalance), released())
        .def("GetExtrinsicMatrix", &extrinsic_matrix, released())
        .def("GetIntrinsicParameters", &intrinsic_parameters, released())
        .def("GetExposureTimeRange", limits(&X2::GetExposureTimeRange), released())
        .def("GetGainRange", limits(&X2::GetGainRange), released())
        .def("GetGammaRange", limits(&X2::GetGammaRange), released())
        .def(
            "GetCameraTemperature",
            [](X2& camera, CameraID cid, Zemb::CameraTempSelector selector) {
                float celsius = 0.0f;
                const bool ok = camera.GetCameraTemperature(cid, selector, celsius);
                return std::make_tuple(ok, celsius);
            },
            released())
        .def("SaveCaptureOptionParameters", method(&X2::SaveCaptureOptionParameters), released())
        .def("LoadCaptureOptionParameters", record_result(&X2::LoadCaptureOptionParameters), released())
        .def("GetAutoCaptureSetting", auto_setting(&X2::GetAutoCaptureSetting),
             py::arg_v("opts", Options(), "X2_CaptureOptions()"), py::arg_v("roi", ROI(), "ROI()"), released())
        .def("GetAutoHdrCaptureSetting", auto_setting(&X2::GetAutoHdrCaptureSetting),
             py::arg_v("opts", Options(), "X2_CaptureOptions()"), py::arg_v("roi", ROI(), "ROI()"), released())
        .def(
            "GetAutoNoiseRemovalSetting",
            [](X2& camera, const Options& opts) {
                Options local = opts;
                const bool ok = camera.GetAutoNoiseRemovalSetting(local);
                return std::make_tuple(ok, local);
            },
            released())
        .def("LoadSettingFromFile", path_method(&X2::LoadSettingFromFile), released())
        .def("SaveSettingToFile", path_method(&X2::SaveSettingToFile), released())
        .def("CheckRoi", method(&X2::CheckRoi), released())
        .def("AutoAdjustRoi", method(&X2::AutoAdjustRoi), released())
        .def("GetRoiRange", record_result(&X2::GetRoiRange), released())
        .def("OpenProtectiveCover", method(&X2::OpenProtectiveCover), released())
        .def("CloseProtectiveCover", method(&X2::CloseProtectiveCover), released())
        .def("ResetProtectiveCover", method(&X2::ResetProtectiveCover), released())
        .def("OpenProtectiveCoverAsync", method(&X2::OpenProtectiveCoverAsync), released())
        .def("CloseProtectiveCoverAsync", method(&X2::CloseProtectiveCoverAsync), released())
        .def("GetProtectiveCoverStatus", record_result(&X2::GetProtectiveCoverStatus), released());
}

}  // namespace pyzemb
