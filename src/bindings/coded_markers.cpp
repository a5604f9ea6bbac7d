// Coded circle markers: the family and marker records, detection in an image or a NumPy array, and the
// transform between two cameras that see the same markers.
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "bindings/registration.h"
#include "bindings/array_arguments.h"
#include "module/conventions.h"
#include "zemb/tools.h"

namespace pyzemb {

namespace {

using Zemb::CodedCircleMarker;
using Zemb::CodedCircleMarkerType;
using Zemb::Image;
using Zemb::PointMap;

// Runs one detection with the lock released. The library is given no capacity, only room for
// kMaxCodedCircleMarkers records, so a larger count it reports is read no further than that room.
std::vector<CodedCircleMarker> detect_released(const Image& image, const CodedCircleMarkerType& type) {
    std::vector<CodedCircleMarker> found(Zemb::kMaxCodedCircleMarkers);
    int count = 0;
    Zemb::DetectCodedCircleMarker(image, type, &count, found.data());
    found.resize(std::clamp(count, 0, Zemb::kMaxCodedCircleMarkers));
    return found;
}

std::vector<CodedCircleMarker> detect_in_image(const Image& image, const CodedCircleMarkerType& type) {
    py::gil_scoped_release release;
    return detect_released(image, type);
}

// The image the library reads is height x width x (1 or 3) bytes in one run. The array type makes a
// strided or negatively strided array contiguous; shapes that hold no such image are refused.
std::vector<CodedCircleMarker> detect_in_array(const ByteValues& pixels, const CodedCircleMarkerType& type) {
    const py::ssize_t dims = pixels.array.ndim();
    if (dims < 2 || dims > 3)
        throw py::value_error("DetectCodedCircleMarker: an image array has 2 or 3 dimensions, got " +
                              std::to_string(dims));
    const py::ssize_t channels = dims == 3 ? pixels.array.shape(2) : 1;
    if (channels != 1 && channels != 3)
        throw py::value_error("DetectCodedCircleMarker: an image array has 1 or 3 channels, got " +
                              std::to_string(channels));
    if (pixels.array.shape(0) > INT32_MAX || pixels.array.shape(1) > INT32_MAX)
        throw py::value_error("DetectCodedCircleMarker: the image array is too large");
    const Zemb::ImageType::Enum image_type = channels == 3 ? Zemb::ImageType::BGR8 : Zemb::ImageType::Mono8;
    const Zemb::Size size(static_cast<int>(pixels.array.shape(1)), static_cast<int>(pixels.array.shape(0)));
    auto* data = const_cast<unsigned char*>(pixels.data());
    py::gil_scoped_release release;
    // Over the array's own memory, which stays referenced until this call returns; released afterwards so
    // that no detection leaves an image behind in the library.
    const Image image = Image::Create(image_type, size, data, false);
    std::vector<CodedCircleMarker> found = detect_released(image, type);
    if (image.IsValid()) Image::Destroy(image, true);
    return found;
}

// The 3 x 3 rotation and the translation are returned whatever the result; 0.0 where the library wrote
// nothing.
std::tuple<int, py::array_t<double>, py::array_t<double>> two_camera_transform(
    const PointMap& map1, const Image& image1, const PointMap& map2, const Image& image2,
    const CodedCircleMarkerType& type) {
    std::array<double, 9> rotation{};
    std::array<double, 3> translation{};
    int result;
    {
        py::gil_scoped_release release;
        result = Zemb::GetTwoCameraTransformByCodedCircleMarker(map1, image1, map2, image2, type, rotation.data(),
                                                                translation.data());
    }
    py::array_t<double> rotation_array({3, 3});
    py::array_t<double> translation_array(3);
    std::copy(rotation.begin(), rotation.end(), rotation_array.mutable_data());
    std::copy(translation.begin(), translation.end(), translation_array.mutable_data());
    return {result, rotation_array, translation_array};
}

}  // namespace

void register_coded_markers(py::module_& m) {
    py::class_<CodedCircleMarkerType>(m, "CodedCircleMarkerType")
        .def(py::init<>(), released())
        .def_readwrite("N", &CodedCircleMarkerType::N)
        .def_readwrite("r1_to_r0_ratio", &CodedCircleMarkerType::r1_to_r0_ratio)
        .def_readwrite("r2_to_r0_ratio", &CodedCircleMarkerType::r2_to_r0_ratio);

    py::class_<CodedCircleMarker>(m, "CodedCircleMarker")
        .def(py::init<>(), released())
        .def_readwrite("x", &CodedCircleMarker::x)
        .def_readwrite("y", &CodedCircleMarker::y)
        .def_readwrite("code", &CodedCircleMarker::code);

    // The Image form first, so that an Image is never taken for an array.
    m.def("DetectCodedCircleMarker", &detect_in_image);
    m.def("DetectCodedCircleMarker", &detect_in_array);
    m.def("GetTwoCameraTransformByCodedCircleMarker", &two_camera_transform);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: CodedCircleMarkerType.__init__()
//     The default marker family: 12 code bits, rings at 2 and 3 times the dot's radius.
//
// stub: CodedCircleMarker.__init__()
//     A marker at pixel (0, 0) with code 0.
//
// stub: DetectCodedCircleMarker(image, type)
//     The coded markers of that family in the image: sub-pixel centres (pixels) and codes.
//
// stub: DetectCodedCircleMarker(pixels, type)
//     The coded markers in a height x width (x 1 or 3) uint8 array; ValueError for another shape.
//
// stub: GetTwoCameraTransformByCodedCircleMarker(map1, image1, map2, image2, type)
//     The rigid motion from the second camera's frame into the first's from the markers both see: (0 or a
//     negative error code, 3 x 3 rotation, translation in mm).
