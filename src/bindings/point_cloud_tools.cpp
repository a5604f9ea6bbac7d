// Point-cloud tools: a rigid transform applied to a point map in place, and the accuracy test on the
// circle-grid plate.
#include <pybind11/stl.h>

#include <new>
#include <tuple>
#include <vector>

#include "bindings/registration.h"
#include "bindings/array_arguments.h"
#include "module/conventions.h"
#include "zemb/tools.h"

namespace pyzemb {

namespace {

using Zemb::Image;
using Zemb::PointMap;

void transform_point_cloud(const DoubleValues& rotation, const DoubleValues& translation, PointMap& map) {
    const char* op = "TransformPointCloud";
    require_count(op, "the rotation", "3 x 3, row by row", rotation, kRotationValues);
    require_count(op, "the translation", "x y z", translation, kTranslationValues);
    py::gil_scoped_release release;
    Zemb::TransformPointCloud(rotation.data(), translation.data(), map);
}

using AccuracyResult = std::tuple<int, std::vector<float>, std::vector<float>, float, float>;

// `values_per_circle` floats for each of the a x b circles. The count is taken in 64 bits: a 32-bit
// product of large sides would wrap into a wrong size. An unallocatable size raises MemoryError
// before the library is called.
std::vector<float> circle_buffer(std::int64_t circles, std::int64_t values_per_circle) {
    std::int64_t values = 0;
    std::vector<float> buffer;
    if (__builtin_mul_overflow(circles, values_per_circle, &values) || values < 0 ||
        std::uint64_t(values) > buffer.max_size())
        throw std::bad_alloc();
    buffer.resize(static_cast<std::size_t>(values));
    return buffer;
}

AccuracyResult test_accuracy(const Image& image, const PointMap& map, const float* matrix, const float* distortion,
                             int a, int b, float spacing_mm) {
    // A grid has no negative side: refused as a wrong value, not as a lack of memory (and two negative
    // sides, whose product is positive, never reach the library).
    if (a < 0 || b < 0)
        throw py::value_error("TestAccuracy: the circle grid is " + std::to_string(a) + " x " + std::to_string(b) +
                              "; both sides must be 0 or more");
    float rms_mm = 0.0f, flatness_mm = 0.0f;
    py::gil_scoped_release release;
    const std::int64_t circles = std::int64_t(a) * b;
    std::vector<float> centres_2d = circle_buffer(circles, 2);
    std::vector<float> centres_3d = circle_buffer(circles, 3);
    auto data = [](std::vector<float>& buffer) { return buffer.empty() ? nullptr : buffer.data(); };
    const int result = Zemb::TestAccuracy(image, map, matrix, distortion, a, b, spacing_mm, data(centres_2d),
                                          data(centres_3d), rms_mm, flatness_mm);
    return {result, std::move(centres_2d), std::move(centres_3d), rms_mm, flatness_mm};
}

AccuracyResult test_accuracy_nominal(const Image& image, const PointMap& map, int a, int b, float spacing_mm) {
    return test_accuracy(image, map, nullptr, nullptr, a, b, spacing_mm);
}

AccuracyResult test_accuracy_calibrated(const Image& image, const PointMap& map, const std::vector<float>& matrix,
                                        const std::vector<float>& distortion, int a, int b, float spacing_mm) {
    require_calibration("TestAccuracy", matrix, distortion);
    return test_accuracy(image, map, matrix.data(), distortion.data(), a, b, spacing_mm);
}

}  // namespace

void register_point_cloud_tools(py::module_& m) {
    m.def("TransformPointCloud", &transform_point_cloud);
    m.def("TestAccuracy", &test_accuracy_nominal);
    m.def("TestAccuracy", &test_accuracy_calibrated);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: TransformPointCloud(rotation, translation, map)
//     Move every valid point of the map in place by a 3 x 3 rotation and a translation in mm; ValueError for
//     another count.
//
// stub: TestAccuracy(image, map, a, b, spacing_mm)
//     Measure the grid of a columns x b rows circles at spacing_mm: (0 or a negative error code, 2-D centres
//     in pixels, 3-D centres in mm, RMS spacing error in mm, flatness RMS in mm).
//
// stub: TestAccuracy(image, map, intrinsics9, distortion5, a, b, spacing_mm)
//     As above, with the outlines' rays from the camera matrix (9 values) and distortion (k1 k2 p1 p2 k3);
//     ValueError for another count.
