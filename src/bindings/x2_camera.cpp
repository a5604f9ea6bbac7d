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

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: X2.__init__()
//     A handle naming no camera.
//
// stub: X2.Create(device)
//     The two-camera use of the device; not valid on failure (see GetLastError).
//
// stub: X2.Destroy(camera)
//     Release the camera and its frame; BufferError while a view of its images or maps lives.
//
// stub: X2.Open()
//     Connect to the device and allocate the frame; False on failure (see GetLastError).
//
// stub: X2.IsOpen()
//     Whether the camera is open.
//
// stub: X2.Close()
//     Disconnect from the device; the frame stays until Destroy.
//
// stub: X2.IsValid()
//     Whether the handle names a live camera.
//
// stub: X2.IsPhysicallyConnected()
//     Whether the device still answers on its link.
//
// stub: X2.Capture(opts)
//     Capture the frame with these options; False on failure (see GetLastError).
//
// stub: X2.Capture()
//     Capture the frame with the camera's current options; False on failure (see GetLastError).
//
// stub: X2.StartFixedLineScan(opts)
//     Start a line scan with these options; False on failure (see GetLastError).
//
// stub: X2.StartFixedLineScan()
//     Start a line scan with the current options; False on failure (see GetLastError).
//
// stub: X2.GetFixedLineScanPointMap()
//     A new point map (mm) of the line scan so far, owned by the caller; not valid on failure.
//
// stub: X2.GetFixedLineScanPointMap(map)
//     Put a new point map (mm) of the line scan so far into map; False on failure.
//
// stub: X2.StopFixedLineScan()
//     Stop the line scan; False on failure (see GetLastError).
//
// stub: X2.Capture2D(cid, opts)
//     Capture the 2-D image of camera cid only, with these options; False on failure (see GetLastError).
//
// stub: X2.Capture2D(cid)
//     Capture the 2-D image of camera cid only, with the current options; False on failure.
//
// stub: X2.SetBandwidth(fraction)
//     Let the camera use fraction (above 0, at most 1) of its GigE link; False on failure (USB: not
//     supported).
//
// stub: X2.SetCustomTransformation(opts)
//     Use this custom transformation for the points of later captures; False on failure.
//
// stub: X2.GetCustomTransformation()
//     The custom transformation in use: (ok, options).
//
// stub: X2.GetCameraResolution()
//     The sensor's size in pixels: (ok, Size).
//
// stub: X2.GetProjectorTemperature()
//     The projector's temperature: (ok, degrees Celsius).
//
// stub: X2.GetImage(cid)
//     The frame's 2-D image of camera cid.
//
// stub: X2.GetPointMap()
//     The frame's point map (x, y, z in mm, NaN where nothing is measured).
//
// stub: X2.GetConfidenceMap()
//     The frame's confidence map (0 to 1 per pixel).
//
// stub: X2.GetCorrespondMap()
//     The frame's correspondence map: per pixel of the reference camera, the partner camera's sub-pixel (x,
//     y).
//
// stub: X2.SaveEncodedImagesData(filename)
//     Write the pattern pictures the last capture decoded to a file; False on failure (see GetLastError).
//
// stub: X2.GetDepthMap()
//     The frame's depth map (mm along the optical axis, 0 where nothing is measured).
//
// stub: X2.AutoWhiteBalance(iterations, opts, roi)
//     Adjust the colour balance over the region in iterations (1 to 10) rounds with these options; False on
//     failure.
//
// stub: X2.GetExtrinsicMatrix(cid)
//     Camera cid's 4 x 4 extrinsic matrix: (ok, 16 values row by row, translation in mm).
//
// stub: X2.GetIntrinsicParameters(cid)
//     Camera cid's calibration: (ok, 3 x 3 camera matrix row by row in pixels, distortion k1 k2 p1 p2 k3).
//
// stub: X2.GetExposureTimeRange()
//     The exposure times the camera accepts: (ok, lowest, highest).
//
// stub: X2.GetGainRange()
//     The gains the camera accepts: (ok, lowest, highest) in dB.
//
// stub: X2.GetGammaRange()
//     The gammas the camera accepts: (ok, lowest, highest).
//
// stub: X2.GetCameraTemperature(cid, selector)
//     The temperature of the chosen part of camera cid: (ok, degrees Celsius).
//
// stub: X2.SaveCaptureOptionParameters(opts)
//     Store these capture options where the library keeps them; False on failure.
//
// stub: X2.LoadCaptureOptionParameters()
//     The capture options last stored with SaveCaptureOptionParameters: (ok, options).
//
// stub: X2.GetAutoCaptureSetting(opts, roi)
//     Capture settings the library works out for the region, starting from opts: (ok, new options).
//
// stub: X2.GetAutoHdrCaptureSetting(opts, roi)
//     HDR capture settings the library works out for the region, starting from opts: (ok, new options).
//
// stub: X2.GetAutoNoiseRemovalSetting(opts)
//     Noise-removal settings the library works out, starting from opts: (ok, new options).
//
// stub: X2.LoadSettingFromFile(filename)
//     Load the camera's settings from a JSON file; False, and nothing changed, on failure.
//
// stub: X2.SaveSettingToFile(filename)
//     Save the camera's settings to a JSON file; False on failure.
//
// stub: X2.CheckRoi(roi)
//     Whether the region fits the sensor and the camera's region steps.
//
// stub: X2.AutoAdjustRoi(roi)
//     The nearest region that fits the sensor and the camera's region steps.
//
// stub: X2.GetRoiRange()
//     The steps and limits of the regions the camera accepts: (ok, ROIRange).
//
// stub: X2.OpenProtectiveCover()
//     Open the protective cover and wait until it is open; False on failure.
//
// stub: X2.CloseProtectiveCover()
//     Close the protective cover and wait until it is closed; False on failure.
//
// stub: X2.ResetProtectiveCover()
//     Return the protective cover to its home position; False on failure.
//
// stub: X2.OpenProtectiveCoverAsync()
//     Start opening the protective cover and return at once; False on failure.
//
// stub: X2.CloseProtectiveCoverAsync()
//     Start closing the protective cover and return at once; False on failure.
//
// stub: X2.GetProtectiveCoverStatus()
//     Where the protective cover is: (ok, ProtectiveCoverStatus).
