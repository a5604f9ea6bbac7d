// The X1 camera: one class whose every callable makes exactly one library call.
//
// Out-values come back in tuples after the library's flag. Every out-value starts defined (records at
// their defaults, scalars at zero, the extrinsic matrix at the identity), so a library that fails
// without writing them never shows Python uninitialised memory.
#include <array>
#include <tuple>

#include <pybind11/stl.h>

#include "bindings/camera_calls.h"
#include "bindings/camera_docs.h"
#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/x1.h"

namespace pyzemb {
namespace {

using Zemb::X1;
using Options = X1::CaptureOptions;
using Transform = X1::CustomTransformOptions;

// Out-value calls with two values of type T and a channel argument.
template <typename T>
auto limits(bool (X1::*member)(Zemb::BalanceSelector, T*, T*)) {
    return [member](X1& camera, Zemb::BalanceSelector channel) {
        T low{}, high{};
        const bool ok = (camera.*member)(channel, &low, &high);
        return std::make_tuple(ok, low, high);
    };
}

}  // namespace

void register_x1_camera(py::module_& m) {
    // Shared defaults, made once here: no binding changes them (the in-out calls copy them first).
    const Options default_options;
    const Zemb::ROI default_roi;

    py::class_<X1> camera(m, "X1");
    camera.def(py::init<>(), camera_docs::construct, released())
        .def_static("Create", &X1::Create, py::arg("device"), py::arg("camid") = Zemb::CameraID_0,
                    "A camera of the device, camid picking which; not valid on failure (see GetLastError).",
                    released())
        .def_static("Destroy", destroy_camera<X1>("X1.Destroy"), py::arg("camera"), py::pos_only(),
                    camera_docs::destroy, released())
        .def("Open", method(&X1::Open), camera_docs::open, released());
    FlagQuery<X1, &X1::IsOpen>::define(camera, "IsOpen", camera_docs::is_open);
    camera.def("Close", method(&X1::Close), camera_docs::close, released())
        .def("IsValid", method(&X1::IsValid), camera_docs::is_valid, released())
        .def("IsPhysicallyConnected", method(&X1::IsPhysicallyConnected), camera_docs::is_connected, released())
        // Taken by value: the library reads a private copy that no other Python thread can change.
        .def("Capture", [](X1& camera, Options opts) { return camera.Capture(opts); }, py::arg("opts"), py::pos_only(),
             camera_docs::capture_with, released())
        .def("Capture", method(static_cast<bool (X1::*)()>(&X1::Capture)), camera_docs::capture, released())
        .def("Capture2D", method(static_cast<bool (X1::*)(const Options&)>(&X1::Capture2D)), py::arg("opts"),
             "Capture the 2-D image only, with these options; False on failure (see GetLastError).", released())
        // Without options the camera uses its current ones, as Capture() does.
        .def("Capture2D", method(static_cast<bool (X1::*)()>(&X1::Capture2D)),
             "Capture the 2-D image only, with the current options; False on failure (see GetLastError).", released())
        .def("SetBandwidth", method(&X1::SetBandwidth), py::arg("fraction"), py::pos_only(),
        camera_docs::bandwidth, released())
        .def("SetCustomTransformation",
             [](X1& camera, Transform transform) { return camera.SetCustomTransformation(transform); }, py::arg("opts"),
             py::pos_only(), camera_docs::set_transform, released())
        .def("GetCustomTransformation", record_result(&X1::GetCustomTransformation),
             camera_docs::get_transform, released())
        .def("GetCameraResolution", record_result(&X1::GetCameraResolution), camera_docs::resolution, released())
        .def(
            "GetProjectorTemperature",
            [](X1& camera) {
                float celsius = 0.0f;
                const bool ok = camera.GetProjectorTemperature(celsius);
                return std::make_tuple(ok, celsius);
            },
            camera_docs::projector_temperature, released())
        .def("GetImage", frame_part(&X1::GetImage), "The frame's 2-D image.", released())
        .def("GetExposureTimeRange", limits(&X1::GetExposureTimeRange), camera_docs::exposure_range, released())
        .def("GetGainRange", limits(&X1::GetGainRange), camera_docs::gain_range, released())
        .def("GetGammaRange", limits(&X1::GetGammaRange), camera_docs::gamma_range, released())
        .def(
            "GetCameraTemperature",
            [](X1& camera, Zemb::CameraTempSelector selector) {
                float celsius = 0.0f;
                const bool ok = camera.GetCameraTemperature(selector, celsius);
                return std::make_tuple(ok, celsius);
            },
            py::arg("selector"), py::pos_only(),
            "The temperature of the chosen part of the camera: (ok, degrees Celsius).",
            released())
        .def("GetDepthMap", frame_part(&X1::GetDepthMap), camera_docs::depth_map, released())
        .def("GetPointMap", frame_part(&X1::GetPointMap), camera_docs::point_map, released())
        .def("GetConfidenceMap", frame_part(&X1::GetConfidenceMap), camera_docs::confidence_map, released())
        .def("SaveEncodedImagesData", method(&X1::SaveEncodedImagesData), py::arg("filename"), py::pos_only(),
             camera_docs::encoded_images, released())
        .def("SetBalanceRatio", method(&X1::SetBalanceRatio), py::arg("selector"), py::arg("ratio"), py::pos_only(),
             "Set the gain ratio of one colour channel; False on failure (see GetLastError).", released())
        .def(
            "GetBalanceRatio",
            [](X1& camera, Zemb::BalanceSelector selector) {
                float ratio = 0.0f;
                const bool ok = camera.GetBalanceRatio(selector, &ratio);
                return std::make_tuple(ok, ratio);
            },
            py::arg("selector"), py::pos_only(), "The gain ratio of one colour channel: (ok, ratio).", released())
        .def("GetBalanceRange", limits(&X1::GetBalanceRange), py::arg("selector"), py::pos_only(),
             "The gain ratios one colour channel accepts: (ok, lowest, highest).", released())
        .def("AutoWhiteBalance", method(&X1::AutoWhiteBalance), py::arg("iterations"), py::arg("opts"), py::arg("roi"),
             py::pos_only(), camera_docs::white_balance, released())
        .def(
            "GetExtrinsicMatrix",
            [](X1& camera) {
                std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                const bool ok = camera.GetExtrinsicMatrix(matrix.data());
                return std::make_tuple(ok, matrix);
            },
            "The camera's 4 x 4 extrinsic matrix: (ok, 16 values row by row, translation in mm).", released())
        .def(
            "GetIntrinsicParameters",
            [](X1& camera) {
                std::array<float, 9> matrix{};
                std::array<float, 5> distortion{};
                const bool ok = camera.GetIntrinsicParameters(matrix.data(), distortion.data());
                return std::make_tuple(ok, matrix, distortion);
            },
            "The camera's calibration: (ok, 3 x 3 camera matrix row by row in pixels, distortion k1 k2 p1 p2 k3).",
            released())
        .def("SaveCaptureOptionParameters", method(&X1::SaveCaptureOptionParameters), py::arg("opts"), py::pos_only(),
             camera_docs::save_options, released())
        .def("LoadCaptureOptionParameters", record_result(&X1::LoadCaptureOptionParameters),
             camera_docs::load_options, released())
        .def("GetAutoCaptureSetting", auto_setting(&X1::GetAutoCaptureSetting),
             py::arg_v("opts", default_options, "X1_CaptureOptions()"), py::arg_v("roi", default_roi, "ROI()"),
             camera_docs::auto_capture, released())
        .def("GetAutoHdrCaptureSetting", auto_setting(&X1::GetAutoHdrCaptureSetting),
             py::arg_v("opts", default_options, "X1_CaptureOptions()"), py::arg_v("roi", default_roi, "ROI()"),
             camera_docs::auto_hdr, released())
        .def(
            "GetAutoNoiseRemovalSetting",
            [](X1& camera, const Options& opts) {
                Options local = opts;
                const bool ok = camera.GetAutoNoiseRemovalSetting(local);
                return std::make_tuple(ok, local);
            },
            py::arg("opts"), py::pos_only(), camera_docs::auto_noise, released())
        .def("LoadSettingFromFile", method(&X1::LoadSettingFromFile), py::arg("filename"), py::pos_only(),
        camera_docs::load_settings,
             released())
        .def("SaveSettingToFile", method(&X1::SaveSettingToFile), py::arg("filename"), py::pos_only(),
        camera_docs::save_settings,
             released())
        .def("CheckRoi", method(&X1::CheckRoi), py::arg("roi"), py::pos_only(), camera_docs::check_roi, released())
        .def("AutoAdjustRoi", method(&X1::AutoAdjustRoi), py::arg("roi"), py::pos_only(),
        camera_docs::adjust_roi, released())
        .def("GetRoiRange", record_result(&X1::GetRoiRange), camera_docs::roi_range, released())
        .def("OpenProtectiveCover", method(&X1::OpenProtectiveCover), camera_docs::open_cover, released())
        .def("CloseProtectiveCover", method(&X1::CloseProtectiveCover), camera_docs::close_cover, released())
        .def("ResetProtectiveCover", method(&X1::ResetProtectiveCover), camera_docs::reset_cover, released())
        .def("OpenProtectiveCoverAsync", method(&X1::OpenProtectiveCoverAsync),
             camera_docs::open_cover_async, released())
        .def("CloseProtectiveCoverAsync", method(&X1::CloseProtectiveCoverAsync), camera_docs::close_cover_async,
             released())
        .def("GetProtectiveCoverStatus",
             record_result(&X1::GetProtectiveCoverStatus), camera_docs::cover_status, released());
}

}  // namespace pyzemb
