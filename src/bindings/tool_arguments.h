// Argument checks shared by the tool bindings. The library reads a fixed number of values from each list
// and array it is given and has no way to learn how many the caller passed, so a shorter one is refused
// here, before the library is called, instead of letting it read past the caller's memory.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pyzemb {

namespace py = pybind11;

// Float64 values as one C-ordered run: a contiguous float64 array is used as it is, anything else that
// NumPy turns into float64 values (lists, float32 or strided arrays) becomes a contiguous copy.
using DoubleValues = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Bytes as one C-ordered run, on the same terms.
using ByteValues = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;

// Raises ValueError "<op>: <what> needs <need> values, got <have>" when fewer than `need` were given.
inline void require_values(const char* op, const char* what, std::int64_t have, std::int64_t need) {
    if (have < need)
        throw py::value_error(std::string(op) + ": " + what + " needs " + std::to_string(need) + " values, got " +
                              std::to_string(have));
}

inline void require_values(const char* op, const char* what, const std::vector<float>& values, std::int64_t need) {
    require_values(op, what, static_cast<std::int64_t>(values.size()), need);
}

// The camera matrix (row-major 3 x 3) and distortion (k1 k2 p1 p2 k3) of a camera, as the library reads them.
constexpr std::int64_t kCameraMatrixValues = 9;
constexpr std::int64_t kDistortionValues = 5;
constexpr std::int64_t kRigidTransformValues = 16;

inline void require_calibration(const char* op, const std::vector<float>& matrix, const std::vector<float>& distortion) {
    require_values(op, "the camera matrix", matrix, kCameraMatrixValues);
    require_values(op, "the distortion", distortion, kDistortionValues);
}

}  // namespace pyzemb
