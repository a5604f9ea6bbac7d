// Capture option records of both camera kinds: one read-write property per member, and range-checked
// accessors for the per-exposure HDR lists, which are not properties.
#include <cstdint>

#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/x1.h"
#include "zemb/x2.h"

namespace pyzemb {
namespace {

using Zemb::X1;
using Zemb::X2;

// Entry `index` of an HDR list, or `missing` for an index outside it.
template <typename Options, typename Value, std::size_t N>
auto hdr_getter(Value (Options::*list)[N], Value missing) {
    // The member pointer and the fallback are captured by value, because the lambda outlives this
    // factory call. N is deduced from the array member, so the bound follows the record's
    // declaration. Value is deduced from both the list and the fallback, so their types must agree
    // exactly: a float list needs -1.0f, and a plain -1 would not compile.
    return [list, missing](const Options& options, std::int32_t index) -> Value {
        // The sign is tested first, so the cast only sees numbers it leaves unchanged. Index -1
        // does not mean the last entry as it would in a Python list: it gives the fallback, and so
        // does index N, one past the end. The registered fallbacks are -1 or -1.0f, below every
        // lower bound given to the setters, so they cannot be mistaken for an entry stored through
        // one.
        return index >= 0 && static_cast<std::size_t>(index) < N ? (options.*list)[index] : missing;
    };
}

// Stores `value` into entry `index` when both are in range (bounds inclusive; a NaN is out of range)
// and tells whether it did; the record is unchanged otherwise.
template <typename Options, typename Value, std::size_t N>
auto hdr_setter(Value (Options::*list)[N], Value lowest, Value highest) {
    // The record is taken by non-const reference, so the entry changes inside the Python object
    // itself. An argument that pybind11 cannot convert to Value raises TypeError before this body
    // runs; False is kept for numbers of the right type that are out of range.
    return [list, lowest, highest](Options& options, std::int32_t index, Value value) {
        // This must come before the write, since entry N would lie outside the array. The index is
        // compared with the array's capacity, not with hdr_exposure_times, so entries can be
        // filled in before that count is set.
        if (index < 0 || static_cast<std::size_t>(index) >= N) return false;
        // The negated form is what refuses a NaN: both comparisons are false for it, so the
        // negation is true. Written as value < lowest || value > highest, the test would let it
        // through. With the gain bounds 0.0f and 20.0f, 20.0 is stored while 20.5 and NaN return
        // False.
        if (!(value >= lowest && value <= highest)) return false;
        (options.*list)[index] = value;
        // No exception marks a refusal, so a caller that ignores the result goes on with the old
        // entry.
        return true;
    };
}

}  // namespace

// The plain properties store whatever converts to the member's type, with no range check; only the
// indexed Set methods test their bounds. SetHDRExposureTimeContent(0, 2) returns False and leaves
// the entry alone, while 3 and 100 are both accepted. Reading roi gives a reference into the
// record, not a copy, so changing a field of options.roi changes the options, and the reference
// keeps them alive.
void register_x1_capture_options(py::module_& m) {
    using O = X1::CaptureOptions;
    // Both cameras nest a type called CaptureOptions, so the prefix keeps the two apart in one
    // module. Without dynamic attributes, assigning to a misspelled property raises AttributeError
    // instead of quietly creating a new one.
    py::class_<O>(m, "X1_CaptureOptions")
        .def(py::init<>(), released())
        .def_readwrite("calc_normal", &O::calc_normal)
        .def_readwrite("calc_normal_radius", &O::calc_normal_radius)
        .def_readwrite("light_contrast_threshold", &O::light_contrast_threshold)
        .def_readwrite("transform_to_camera", &O::transform_to_camera)
        .def_readwrite("filter_range", &O::filter_range)
        .def_readwrite("use_auto_noise_removal", &O::use_auto_noise_removal)
        .def_readwrite("noise_removal_distance", &O::noise_removal_distance)
        .def_readwrite("noise_removal_point_number", &O::noise_removal_point_number)
        .def_readwrite("phase_filter_range", &O::phase_filter_range)
        .def_readwrite("projector_brightness", &O::projector_brightness)
        .def_readwrite("exposure_time_2d", &O::exposure_time_2d)
        .def_readwrite("exposure_time_3d", &O::exposure_time_3d)
        .def_readwrite("gain_2d", &O::gain_2d)
        .def_readwrite("gain_3d", &O::gain_3d)
        .def_readwrite("gamma_2d", &O::gamma_2d)
        .def_readwrite("gamma_3d", &O::gamma_3d)
        .def_readwrite("hdr_exposure_times", &O::hdr_exposure_times)
        .def_readwrite("use_projector_capturing_2d_image", &O::use_projector_capturing_2d_image)
        .def_readwrite("smoothness", &O::smoothness)
        .def_readwrite("downsample_distance", &O::downsample_distance)
        .def_readwrite("scan_times", &O::scan_times)
        .def_readwrite("truncate_z_min", &O::truncate_z_min)
        .def_readwrite("truncate_z_max", &O::truncate_z_max)
        .def_readwrite("use_auto_bilateral_filter", &O::use_auto_bilateral_filter)
        .def_readwrite("bilateral_filter_kernal_size", &O::bilateral_filter_kernal_size)
        .def_readwrite("bilateral_filter_depth_sigma", &O::bilateral_filter_depth_sigma)
        .def_readwrite("bilateral_filter_space_sigma", &O::bilateral_filter_space_sigma)
        .def_readwrite("reflection_filter_threshold", &O::reflection_filter_threshold)
        .def_readwrite("smooth_sigma", &O::smooth_sigma)
        .def_readwrite("enable_2d_in_capture", &O::enable_2d_in_capture)
        .def("GetHDRExposureTimeContent", hdr_getter(&O::hdr_exposure_time_content, -1), released())
        .def("SetHDRExposureTimeContent", hdr_setter(&O::hdr_exposure_time_content, 3, 100), released())
        .def("GetHDRGainContent", hdr_getter(&O::hdr_gain_content, -1.0f), released())
        .def("SetHDRGainContent", hdr_setter(&O::hdr_gain_content, 0.0f, 20.0f), released())
        .def("GetHDRScanTimesContent", hdr_getter(&O::hdr_scan_times_content, -1), released())
        .def("SetHDRScanTimesContent", hdr_setter(&O::hdr_scan_times_content, 2, 4), released())
        .def("GetHDRProjectorBrightnessContent", hdr_getter(&O::hdr_projector_brightness_content, -1), released())
        .def("SetHDRProjectorBrightnessContent", hdr_setter(&O::hdr_projector_brightness_content, 1, 240),
             released())
        .def_readwrite("capture_mode", &O::capture_mode)
        .def_readwrite("confidence_threshold", &O::confidence_threshold)
        .def_readwrite("roi", &O::roi);
}

// This is a separate type from the X1 record, with no conversion between them, even where members
// share a name. The scan-times bounds differ too: 1 to 8 here against 2 to 4 there, so a value of
// 1 or 5 is stored here and refused by the X1 setter. Code that serves both cameras has to check
// the returned flag.
void register_x2_capture_options(py::module_& m) {
    using O = X2::CaptureOptions;
    // pybind11 throws when a C++ type is registered twice, so this runs once per module. It also
    // has to run before a binding that uses such a record as a default argument, because pybind11
    // converts defaults to Python objects at definition time and the import fails if the type is
    // still unknown. The order of the properties in the chain is free.
    py::class_<O>(m, "X2_CaptureOptions")
        .def(py::init<>(), released())
        .def_readwrite("transform_to_camera", &O::transform_to_camera)
        .def_readwrite("projector_brightness", &O::projector_brightness)
        .def_readwrite("calc_normal", &O::calc_normal)
        .def_readwrite("calc_normal_radius", &O::calc_normal_radius)
        .def_readwrite("light_contrast_threshold", &O::light_contrast_threshold)
        .def_readwrite("edge_noise_reduction_threshold", &O::edge_noise_reduction_threshold)
        .def_readwrite("use_auto_noise_removal", &O::use_auto_noise_removal)
        .def_readwrite("noise_removal_distance", &O::noise_removal_distance)
        .def_readwrite("noise_removal_point_number", &O::noise_removal_point_number)
        .def_readwrite("exposure_time_2d", &O::exposure_time_2d)
        .def_readwrite("exposure_time_3d", &O::exposure_time_3d)
        .def_readwrite("gain_2d", &O::gain_2d)
        .def_readwrite("gain_3d", &O::gain_3d)
        .def_readwrite("hdr_exposure_times", &O::hdr_exposure_times)
        .def_readwrite("use_projector_capturing_2d_image", &O::use_projector_capturing_2d_image)
        .def_readwrite("correspond2d", &O::correspond2d)
        .def_readwrite("smoothness", &O::smoothness)
        .def_readwrite("downsample_distance", &O::downsample_distance)
        .def_readwrite("scan_times", &O::scan_times)
        .def_readwrite("use_auto_bilateral_filter", &O::use_auto_bilateral_filter)
        .def_readwrite("bilateral_filter_kernal_size", &O::bilateral_filter_kernal_size)
        .def_readwrite("bilateral_filter_depth_sigma", &O::bilateral_filter_depth_sigma)
        .def_readwrite("bilateral_filter_space_sigma", &O::bilateral_filter_space_sigma)
        .def_readwrite("line_scanner_scan_time_ms", &O::line_scanner_scan_time_ms)
        .def_readwrite("line_scanner_exposure_time_us", &O::line_scanner_exposure_time_us)
        .def_readwrite("line_scanner_min_distance", &O::line_scanner_min_distance)
        .def_readwrite("line_scanner_max_distance", &O::line_scanner_max_distance)
        .def_readwrite("line_scanner_laser_position", &O::line_scanner_laser_position)
        .def_readwrite("line_scanner_brightness_threshold", &O::line_scanner_brightness_threshold)
        .def_readwrite("reflection_filter_threshold", &O::reflection_filter_threshold)
        .def_readwrite("smooth_sigma", &O::smooth_sigma)
        .def_readwrite("roi", &O::roi)
        .def_readwrite("enable_2d_in_capture", &O::enable_2d_in_capture)
        .def_readwrite("pointcloud_completion", &O::pointcloud_completion)
        .def("GetHDRExposureTimeContent", hdr_getter(&O::hdr_exposure_time_content, -1), released())
        .def("SetHDRExposureTimeContent", hdr_setter(&O::hdr_exposure_time_content, 3, 100), released())
        .def("GetHDRGainContent", hdr_getter(&O::hdr_gain_content, -1.0f), released())
        .def("SetHDRGainContent", hdr_setter(&O::hdr_gain_content, 0.0f, 20.0f), released())
        .def("GetHDRProjectorBrightnessContent", hdr_getter(&O::hdr_projector_brightness_content, -1), released())
        .def("SetHDRProjectorBrightnessContent", hdr_setter(&O::hdr_projector_brightness_content, 1, 240),
             released())
        // The scan-times pair keeps the interpreter lock.
        .def("SetHDRScanTimesContent", hdr_setter(&O::hdr_scan_times_content, 1, 8))
        .def("GetHDRScanTimesContent", hdr_getter(&O::hdr_scan_times_content, -1))
        .def_readwrite("gamma_2d", &O::gamma_2d)
        .def_readwrite("gamma_3d", &O::gamma_3d)
        .def_readwrite("projector_color", &O::projector_color)
        .def_readwrite("capture_mode", &O::capture_mode)
        .def_readwrite("confidence_threshold", &O::confidence_threshold);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: X1_CaptureOptions.__init__()
//     Capture options at the library's defaults.
//
// stub: X1_CaptureOptions.GetHDRExposureTimeContent(index)
//     The exposure time of HDR exposure index (0 to 2), or -1 for another index.
//
// stub: X1_CaptureOptions.SetHDRExposureTimeContent(index, value)
//     Set the exposure time of HDR exposure index (0 to 2) to value (3 to 100); False, and nothing changed,
//     when either is out of range.
//
// stub: X1_CaptureOptions.GetHDRGainContent(index)
//     The gain (dB) of HDR exposure index (0 to 2), or -1 for another index.
//
// stub: X1_CaptureOptions.SetHDRGainContent(index, value)
//     Set the gain (dB) of HDR exposure index (0 to 2) to value (0 to 20); False, and nothing changed, when
//     either is out of range.
//
// stub: X1_CaptureOptions.GetHDRScanTimesContent(index)
//     The scan count of HDR exposure index (0 to 2), or -1 for another index.
//
// stub: X1_CaptureOptions.SetHDRScanTimesContent(index, value)
//     Set the scan count of HDR exposure index (0 to 2) to value (2 to 4); False, and nothing changed, when
//     either is out of range.
//
// stub: X1_CaptureOptions.GetHDRProjectorBrightnessContent(index)
//     The projector brightness of HDR exposure index (0 to 2), or -1 for another index.
//
// stub: X1_CaptureOptions.SetHDRProjectorBrightnessContent(index, value)
//     Set the projector brightness of HDR exposure index (0 to 2) to value (1 to 240); False, and nothing
//     changed, when either is out of range.
//
// stub: X2_CaptureOptions.__init__()
//     Capture options at the library's defaults.
//
// stub: X2_CaptureOptions.GetHDRExposureTimeContent(index)
//     The exposure time of HDR exposure index (0 to 2), or -1 for another index.
//
// stub: X2_CaptureOptions.SetHDRExposureTimeContent(index, value)
//     Set the exposure time of HDR exposure index (0 to 2) to value (3 to 100); False, and nothing changed,
//     when either is out of range.
//
// stub: X2_CaptureOptions.GetHDRGainContent(index)
//     The gain (dB) of HDR exposure index (0 to 2), or -1 for another index.
//
// stub: X2_CaptureOptions.SetHDRGainContent(index, value)
//     Set the gain (dB) of HDR exposure index (0 to 2) to value (0 to 20); False, and nothing changed, when
//     either is out of range.
//
// stub: X2_CaptureOptions.GetHDRProjectorBrightnessContent(index)
//     The projector brightness of HDR exposure index (0 to 2), or -1 for another index.
//
// stub: X2_CaptureOptions.SetHDRProjectorBrightnessContent(index, value)
//     Set the projector brightness of HDR exposure index (0 to 2) to value (1 to 240); False, and nothing
//     changed, when either is out of range.
//
// stub: X2_CaptureOptions.SetHDRScanTimesContent(index, value)
//     Set the scan count of HDR exposure index (0 to 2) to value (1 to 8); False, and nothing changed, when
//     either is out of range.
//
// stub: X2_CaptureOptions.GetHDRScanTimesContent(index)
//     The scan count of HDR exposure index (0 to 2), or -1 for another index.
