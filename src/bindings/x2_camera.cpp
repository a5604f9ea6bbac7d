// The X2 camera: a device used as two cameras (left and right) with its projector.
//
// Every method makes one library call with the interpreter lock released. Out-values come back in a
// tuple after the library's flag; each starts at zero (or its record's default), so a library that
// writes nothing never shows Python uninitialised memory.
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/camera_calls.h"
#include "bindings/camera_docs.h"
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
    camera.def(py::init<>(), camera_docs::construct, released())
        .def_static("Create", &X2::Create, py::arg("device"),
                    "The two-camera use of the device; not valid on failure (see GetLastError).", released())
        .def_static("Destroy", destroy_camera<X2>("X2.Destroy"), py::arg("camera"), py::pos_only(),
                    camera_docs::destroy, released())
        .def("Open", method(&X2::Open), camera_docs::open, released());
    FlagQuery<X2, &X2::IsOpen>::define(camera, "IsOpen", camera_docs::is_open);
    camera.def("Close", method(&X2::Close), camera_docs::close, released())
        .def("IsValid", method(&X2::IsValid), camera_docs::is_valid, released())
        .def("IsPhysicallyConnected", method(&X2::IsPhysicallyConnected), camera_docs::is_connected, released())
        // Options taken by value: the library works on a private copy of the caller's record.
        .def("Capture", [](X2& camera, Options opts) { return camera.Capture(opts); }, py::arg("opts"), py::pos_only(),
             camera_docs::capture_with, released())
        .def("Capture", method(static_cast<bool (X2::*)()>(&X2::Capture)), camera_docs::capture, released())
        .def("StartFixedLineScan", [](X2& camera, Options opts) { return camera.StartFixedLineScan(opts); },
             py::arg("opts"), py::pos_only(),
             "Start a line scan with these options; False on failure (see GetLastError).",
             released())
        .def("StartFixedLineScan", method(static_cast<bool (X2::*)()>(&X2::StartFixedLineScan)),
             "Start a line scan with the current options; False on failure (see GetLastError).", released())
        // A line scan's map is the caller's, as one from PointMapCreate: no part of the camera's frame.
        .def("GetFixedLineScanPointMap",
             method(static_cast<Zemb::PointMap (X2::*)()>(&X2::GetFixedLineScanPointMap)),
             "A new point map (mm) of the line scan so far, owned by the caller; not valid on failure.", released())
        // The library fills the handle inside the caller's PointMap object.
        .def("GetFixedLineScanPointMap",
             method(static_cast<bool (X2::*)(Zemb::PointMap&)>(&X2::GetFixedLineScanPointMap)), py::arg("map"),
             py::pos_only(), "Put a new point map (mm) of the line scan so far into map; False on failure.", released())
        .def("StopFixedLineScan", method(&X2::StopFixedLineScan),
             "Stop the line scan; False on failure (see GetLastError).", released())
        // With options the library reads the caller's record. With the camera id alone it captures with
        // the camera's current options (those last loaded, else the defaults), as Capture() does, rather
        // than with a default record that would ignore loaded settings.
        .def("Capture2D", method(static_cast<bool (X2::*)(CameraID, const Options&)>(&X2::Capture2D)),
             py::arg("cid"), py::arg("opts"),
             "Capture the 2-D image of camera cid only, with these options; False on failure (see GetLastError).",
             released())
        .def("Capture2D", method(static_cast<bool (X2::*)(CameraID)>(&X2::Capture2D)), py::arg("cid"),
             "Capture the 2-D image of camera cid only, with the current options; False on failure.", released())
        .def("SetBandwidth", method(&X2::SetBandwidth), py::arg("fraction"), py::pos_only(),
        camera_docs::bandwidth, released())
        .def("SetCustomTransformation",
             [](X2& camera, Transform opts) { return camera.SetCustomTransformation(opts); }, py::arg("opts"),
             py::pos_only(), camera_docs::set_transform, released())
        .def("GetCustomTransformation", record_result(&X2::GetCustomTransformation),
             camera_docs::get_transform, released())
        .def("GetCameraResolution", record_result(&X2::GetCameraResolution), camera_docs::resolution, released())
        .def(
            "GetProjectorTemperature",
            [](X2& camera) {
                float celsius = 0.0f;
                const bool ok = camera.GetProjectorTemperature(celsius);
                return std::make_tuple(ok, celsius);
            },
            camera_docs::projector_temperature, released())
        .def("GetImage", frame_part(&X2::GetImage), py::arg("cid"), py::pos_only(),
        "The frame's 2-D image of camera cid.",
             released())
        .def("GetPointMap", frame_part(&X2::GetPointMap), camera_docs::point_map, released())
        .def("GetConfidenceMap", frame_part(&X2::GetConfidenceMap), camera_docs::confidence_map, released())
        .def("GetCorrespondMap", frame_part(&X2::GetCorrespondMap),
             "The frame's correspondence map: per pixel of the reference camera, the partner camera's sub-pixel "
             "(x, y).",
             released())
        .def("SaveEncodedImagesData", method(&X2::SaveEncodedImagesData), py::arg("filename"), py::pos_only(),
             camera_docs::encoded_images, released())
        .def("GetDepthMap", frame_part(&X2::GetDepthMap), camera_docs::depth_map, released())
        .def("AutoWhiteBalance", method(&X2::AutoWhiteBalance), py::arg("iterations"), py::arg("opts"), py::arg("roi"),
             py::pos_only(), camera_docs::white_balance, released())
        .def("GetExtrinsicMatrix", &extrinsic_matrix, py::arg("cid"), py::pos_only(),
             "Camera cid's 4 x 4 extrinsic matrix: (ok, 16 values row by row, translation in mm).", released())
        .def("GetIntrinsicParameters", &intrinsic_parameters, py::arg("cid"), py::pos_only(),
             "Camera cid's calibration: (ok, 3 x 3 camera matrix row by row in pixels, distortion k1 k2 p1 p2 k3).",
             released())
        .def("GetExposureTimeRange", limits(&X2::GetExposureTimeRange), camera_docs::exposure_range, released())
        .def("GetGainRange", limits(&X2::GetGainRange), camera_docs::gain_range, released())
        .def("GetGammaRange", limits(&X2::GetGammaRange), camera_docs::gamma_range, released())
        .def(
            "GetCameraTemperature",
            [](X2& camera, CameraID cid, Zemb::CameraTempSelector selector) {
                float celsius = 0.0f;
                const bool ok = camera.GetCameraTemperature(cid, selector, celsius);
                return std::make_tuple(ok, celsius);
            },
            py::arg("cid"), py::arg("selector"), py::pos_only(),
            "The temperature of the chosen part of camera cid: (ok, degrees Celsius).", released())
        .def("SaveCaptureOptionParameters", method(&X2::SaveCaptureOptionParameters), py::arg("opts"), py::pos_only(),
             camera_docs::save_options, released())
        .def("LoadCaptureOptionParameters", record_result(&X2::LoadCaptureOptionParameters),
             camera_docs::load_options, released())
        .def("GetAutoCaptureSetting", auto_setting(&X2::GetAutoCaptureSetting),
             py::arg_v("opts", Options(), "X2_CaptureOptions()"), py::arg_v("roi", ROI(), "ROI()"),
             camera_docs::auto_capture, released())
        .def("GetAutoHdrCaptureSetting", auto_setting(&X2::GetAutoHdrCaptureSetting),
             py::arg_v("opts", Options(), "X2_CaptureOptions()"), py::arg_v("roi", ROI(), "ROI()"),
             camera_docs::auto_hdr, released())
        .def(
            "GetAutoNoiseRemovalSetting",
            [](X2& camera, const Options& opts) {
                Options local = opts;
                const bool ok = camera.GetAutoNoiseRemovalSetting(local);
                return std::make_tuple(ok, local);
            },
            py::arg("opts"), py::pos_only(), camera_docs::auto_noise, released())
        .def("LoadSettingFromFile", method(&X2::LoadSettingFromFile), py::arg("filename"), py::pos_only(),
        camera_docs::load_settings,
             released())
        .def("SaveSettingToFile", method(&X2::SaveSettingToFile), py::arg("filename"), py::pos_only(),
        camera_docs::save_settings,
             released())
        .def("CheckRoi", method(&X2::CheckRoi), py::arg("roi"), py::pos_only(), camera_docs::check_roi, released())
        .def("AutoAdjustRoi", method(&X2::AutoAdjustRoi), py::arg("roi"), py::pos_only(),
        camera_docs::adjust_roi, released())
        .def("GetRoiRange", record_result(&X2::GetRoiRange), camera_docs::roi_range, released())
        .def("OpenProtectiveCover", method(&X2::OpenProtectiveCover), camera_docs::open_cover, released())
        .def("CloseProtectiveCover", method(&X2::CloseProtectiveCover), camera_docs::close_cover, released())
        .def("ResetProtectiveCover", method(&X2::ResetProtectiveCover), camera_docs::reset_cover, released())
        .def("OpenProtectiveCoverAsync", method(&X2::OpenProtectiveCoverAsync),
             camera_docs::open_cover_async, released())
        .def("CloseProtectiveCoverAsync", method(&X2::CloseProtectiveCoverAsync),
             camera_docs::close_cover_async, released())
        .def("GetProtectiveCoverStatus", record_result(&X2::GetProtectiveCoverStatus),
             camera_docs::cover_status, released());
}

}  // namespace pyzemb
