// The X1 camera: one class whose every callable makes exactly one library call.
//
// Out-values come back in tuples after the library's flag. Every out-value starts defined (records at
// their defaults, scalars at zero, the extrinsic matrix at the identity), so a library that fails
// without writing them never shows Python uninitialised memory.
#include <array>
#include <tuple>

#include <pybind11/stl.h>

#include "bindings/camera_calls.h"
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
    // The lambda holds the member pointer by value, so it stays valid after limits() returns. T is
    // deduced from the library's signature, so a getter with another value type needs no new
    // helper.
    return [member](X1& camera, Zemb::BalanceSelector channel) {
        // The empty braces set both values to zero for arithmetic types; plain declarations would
        // leave them indeterminate.
        T low{}, high{};
        const bool ok = (camera.*member)(channel, &low, &high);
        // The tuple keeps the order of the two pointers. If the library returns false and writes
        // nothing, Python gets (False, 0, 0), so a caller must test the flag before using the
        // limits.
        return std::make_tuple(ok, low, high);
    };
}

}  // namespace

// CameraID, the capture options and ROI must be registered with pybind11 before this runs. The
// default arguments below are turned into Python objects while the methods are being defined, and
// a default of an unknown type makes the registration throw instead of waiting for the first call.
void register_x1_camera(py::module_& m) {
    // Shared defaults, made once here: no binding changes them (the in-out calls copy them first).
    const Options default_options;
    // pybind11 copies both defaults into Python objects of its own, so these locals may end with
    // the function. The text given beside each default is what the Python signature shows in its
    // place.
    const Zemb::ROI default_roi;

    // The class object has a name because the chain of definitions is interrupted: FlagQuery takes
    // the object itself, and the chain then resumes on it.
    py::class_<X1> camera(m, "X1");
    camera.def(py::init<>(), released())
        .def_static("Create", &X1::Create, py::arg("device"), py::arg("camid") = Zemb::CameraID_0, released())
        .def_static("Destroy", destroy_camera<X1>("X1.Destroy"), released())
        .def("Open", method(&X1::Open), released());
    FlagQuery<X1, &X1::IsOpen>::define(camera, "IsOpen");
    camera.def("Close", method(&X1::Close), released())
        .def("IsValid", method(&X1::IsValid), released())
        .def("IsPhysicallyConnected", method(&X1::IsPhysicallyConnected), released())
        // Taken by value: the library reads a private copy that no other Python thread can change.
        .def("Capture", [](X1& camera, Options opts) { return camera.Capture(opts); }, released())
        .def("Capture", method(static_cast<bool (X1::*)()>(&X1::Capture)), released())
        .def("Capture2D", method(static_cast<bool (X1::*)(const Options&)>(&X1::Capture2D)), py::arg("opts"),
             released())
        // Without options the camera uses its current ones, as Capture() does.
        .def("Capture2D", method(static_cast<bool (X1::*)()>(&X1::Capture2D)), released())
        .def("SetBandwidth", method(&X1::SetBandwidth), released())
        .def("SetCustomTransformation",
             [](X1& camera, Transform transform) { return camera.SetCustomTransformation(transform); }, released())
        .def("GetCustomTransformation", record_result(&X1::GetCustomTransformation), released())
        .def("GetCameraResolution", record_result(&X1::GetCameraResolution), released())
        .def(
            "GetProjectorTemperature",
            [](X1& camera) {
                // The temperature comes back through a reference, which Python cannot pass for a
                // float, so a local takes its place.
                float celsius = 0.0f;
                const bool ok = camera.GetProjectorTemperature(celsius);
                // This body runs without the interpreter lock, so it must build a plain C++ tuple.
                // Creating Python objects here, as py::make_tuple would, needs the lock; pybind11
                // converts the result once it is held again.
                return std::make_tuple(ok, celsius);
            },
            released())
        .def("GetImage", frame_part(&X1::GetImage), released())
        .def("GetExposureTimeRange", limits(&X1::GetExposureTimeRange), released())
        .def("GetGainRange", limits(&X1::GetGainRange), released())
        .def("GetGammaRange", limits(&X1::GetGammaRange), released())
        .def(
            "GetCameraTemperature",
            [](X1& camera, Zemb::CameraTempSelector selector) {
                float celsius = 0.0f;
                const bool ok = camera.GetCameraTemperature(selector, celsius);
                // Zero is also a possible temperature, so only the flag tells a reading of 0.0
                // from a failed call that wrote nothing.
                return std::make_tuple(ok, celsius);
            },
            released())
        .def("GetDepthMap", frame_part(&X1::GetDepthMap), released())
        .def("GetPointMap", frame_part(&X1::GetPointMap), released())
        .def("GetConfidenceMap", frame_part(&X1::GetConfidenceMap), released())
        .def("SaveEncodedImagesData", path_method(&X1::SaveEncodedImagesData), released())
        .def("SetBalanceRatio", method(&X1::SetBalanceRatio), released())
        .def(
            "GetBalanceRatio",
            [](X1& camera, Zemb::BalanceSelector selector) {
                // One value and a pointer parameter: limits() does not fit, as it expects a low
                // and a high pointer.
                float ratio = 0.0f;
                const bool ok = camera.GetBalanceRatio(selector, &ratio);
                return std::make_tuple(ok, ratio);
            },
            released())
        .def("GetBalanceRange", limits(&X1::GetBalanceRange), released())
        .def("AutoWhiteBalance", method(&X1::AutoWhiteBalance), released())
        .def(
            "GetExtrinsicMatrix",
            [](X1& camera) {
                // The ones stand at indexes 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix, so
                // the default is the identity whether the values are read by rows or by columns.
                std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                const bool ok = camera.GetExtrinsicMatrix(matrix.data());
                // The array reaches Python as a flat list of 16 floats, through the converters of
                // pybind11/stl.h.
                return std::make_tuple(ok, matrix);
            },
            released())
        .def(
            "GetIntrinsicParameters",
            [](X1& camera) {
                // The library receives bare pointers without lengths, so these sizes must cover
                // all it writes: 9 values for the matrix and 5 for the distortion. Shrinking
                // either array would let it write past the end.
                std::array<float, 9> matrix{};
                std::array<float, 5> distortion{};
                const bool ok = camera.GetIntrinsicParameters(matrix.data(), distortion.data());
                // Python gets one flat tuple of three elements: the flag, a list of 9 floats and a
                // list of 5.
                return std::make_tuple(ok, matrix, distortion);
            },
            released())
        .def("SaveCaptureOptionParameters", method(&X1::SaveCaptureOptionParameters), released())
        .def("LoadCaptureOptionParameters", record_result(&X1::LoadCaptureOptionParameters), released())
        .def("GetAutoCaptureSetting", auto_setting(&X1::GetAutoCaptureSetting),
             py::arg_v("opts", default_options, "X1_CaptureOptions()"), py::arg_v("roi", default_roi, "ROI()"), released())
        .def("GetAutoHdrCaptureSetting", auto_setting(&X1::GetAutoHdrCaptureSetting),
             py::arg_v("opts", default_options, "X1_CaptureOptions()"), py::arg_v("roi", default_roi, "ROI()"), released())
        .def(
            "GetAutoNoiseRemovalSetting",
            [](X1& camera, const Options& opts) {
                // The library changes the record it is given, while opts refers to the value
                // inside the caller's Python object. Working on a copy leaves that object as it
                // was, and the adjusted settings come back as a new record.
                Options local = opts;
                const bool ok = camera.GetAutoNoiseRemovalSetting(local);
                // After a failure the record still holds the caller's settings, apart from
                // anything the library wrote before it gave up, so the flag decides whether to use
                // it.
                return std::make_tuple(ok, local);
            },
            released())
        .def("LoadSettingFromFile", path_method(&X1::LoadSettingFromFile), released())
        .def("SaveSettingToFile", path_method(&X1::SaveSettingToFile), released())
        .def("CheckRoi", method(&X1::CheckRoi), released())
        .def("AutoAdjustRoi", method(&X1::AutoAdjustRoi), released())
        .def("GetRoiRange", record_result(&X1::GetRoiRange), released())
        .def("OpenProtectiveCover", method(&X1::OpenProtectiveCover), released())
        .def("CloseProtectiveCover", method(&X1::CloseProtectiveCover), released())
        .def("ResetProtectiveCover", method(&X1::ResetProtectiveCover), released())
        .def("OpenProtectiveCoverAsync", method(&X1::OpenProtectiveCoverAsync), released())
        .def("CloseProtectiveCoverAsync", method(&X1::CloseProtectiveCoverAsync), released())
        .def("GetProtectiveCoverStatus",
             record_result(&X1::GetProtectiveCoverStatus), released());
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: X1.__init__()
//     A handle naming no camera.
//
// stub: X1.Create(device, camid)
//     A camera of the device, camid picking which; not valid on failure (see GetLastError).
//
// stub: X1.Destroy(camera)
//     Release the camera and its frame; BufferError while a view of its images or maps lives.
//
// stub: X1.Open()
//     Connect to the device and allocate the frame; False on failure (see GetLastError).
//
// stub: X1.IsOpen()
//     Whether the camera is open.
//
// stub: X1.Close()
//     Disconnect from the device; the frame stays until Destroy.
//
// stub: X1.IsValid()
//     Whether the handle names a live camera.
//
// stub: X1.IsPhysicallyConnected()
//     Whether the device still answers on its link.
//
// stub: X1.Capture(opts)
//     Capture the frame with these options; False on failure (see GetLastError).
//
// stub: X1.Capture()
//     Capture the frame with the camera's current options; False on failure (see GetLastError).
//
// stub: X1.Capture2D(opts)
//     Capture the 2-D image only, with these options; False on failure (see GetLastError).
//
// stub: X1.Capture2D()
//     Capture the 2-D image only, with the current options; False on failure (see GetLastError).
//
// stub: X1.SetBandwidth(fraction)
//     Let the camera use fraction (above 0, at most 1) of its GigE link; False on failure (USB: not
//     supported).
//
// stub: X1.SetCustomTransformation(opts)
//     Use this custom transformation for the points of later captures; False on failure.
//
// stub: X1.GetCustomTransformation()
//     The custom transformation in use: (ok, options).
//
// stub: X1.GetCameraResolution()
//     The sensor's size in pixels: (ok, Size).
//
// stub: X1.GetProjectorTemperature()
//     The projector's temperature: (ok, degrees Celsius).
//
// stub: X1.GetImage()
//     The frame's 2-D image.
//
// stub: X1.GetExposureTimeRange()
//     The exposure times the camera accepts: (ok, lowest, highest).
//
// stub: X1.GetGainRange()
//     The gains the camera accepts: (ok, lowest, highest) in dB.
//
// stub: X1.GetGammaRange()
//     The gammas the camera accepts: (ok, lowest, highest).
//
// stub: X1.GetCameraTemperature(selector)
//     The temperature of the chosen part of the camera: (ok, degrees Celsius).
//
// stub: X1.GetDepthMap()
//     The frame's depth map (mm along the optical axis, 0 where nothing is measured).
//
// stub: X1.GetPointMap()
//     The frame's point map (x, y, z in mm, NaN where nothing is measured).
//
// stub: X1.GetConfidenceMap()
//     The frame's confidence map (0 to 1 per pixel).
//
// stub: X1.SaveEncodedImagesData(filename)
//     Write the pattern pictures the last capture decoded to a file; False on failure (see GetLastError).
//
// stub: X1.SetBalanceRatio(selector, ratio)
//     Set the gain ratio of one colour channel; False on failure (see GetLastError).
//
// stub: X1.GetBalanceRatio(selector)
//     The gain ratio of one colour channel: (ok, ratio).
//
// stub: X1.GetBalanceRange(selector)
//     The gain ratios one colour channel accepts: (ok, lowest, highest).
//
// stub: X1.AutoWhiteBalance(iterations, opts, roi)
//     Adjust the colour balance over the region in iterations (1 to 10) rounds with these options; False on
//     failure.
//
// stub: X1.GetExtrinsicMatrix()
//     The camera's 4 x 4 extrinsic matrix: (ok, 16 values row by row, translation in mm).
//
// stub: X1.GetIntrinsicParameters()
//     The camera's calibration: (ok, 3 x 3 camera matrix row by row in pixels, distortion k1 k2 p1 p2 k3).
//
// stub: X1.SaveCaptureOptionParameters(opts)
//     Store these capture options where the library keeps them; False on failure.
//
// stub: X1.LoadCaptureOptionParameters()
//     The capture options last stored with SaveCaptureOptionParameters: (ok, options).
//
// stub: X1.GetAutoCaptureSetting(opts, roi)
//     Capture settings the library works out for the region, starting from opts: (ok, new options).
//
// stub: X1.GetAutoHdrCaptureSetting(opts, roi)
//     HDR capture settings the library works out for the region, starting from opts: (ok, new options).
//
// stub: X1.GetAutoNoiseRemovalSetting(opts)
//     Noise-removal settings the library works out, starting from opts: (ok, new options).
//
// stub: X1.LoadSettingFromFile(filename)
//     Load the camera's settings from a JSON file; False, and nothing changed, on failure.
//
// stub: X1.SaveSettingToFile(filename)
//     Save the camera's settings to a JSON file; False on failure.
//
// stub: X1.CheckRoi(roi)
//     Whether the region fits the sensor and the camera's region steps.
//
// stub: X1.AutoAdjustRoi(roi)
//     The nearest region that fits the sensor and the camera's region steps.
//
// stub: X1.GetRoiRange()
//     The steps and limits of the regions the camera accepts: (ok, ROIRange).
//
// stub: X1.OpenProtectiveCover()
//     Open the protective cover and wait until it is open; False on failure.
//
// stub: X1.CloseProtectiveCover()
//     Close the protective cover and wait until it is closed; False on failure.
//
// stub: X1.ResetProtectiveCover()
//     Return the protective cover to its home position; False on failure.
//
// stub: X1.OpenProtectiveCoverAsync()
//     Start opening the protective cover and return at once; False on failure.
//
// stub: X1.CloseProtectiveCoverAsync()
//     Start closing the protective cover and return at once; False on failure.
//
// stub: X1.GetProtectiveCoverStatus()
//     Where the protective cover is: (ok, ProtectiveCoverStatus).
