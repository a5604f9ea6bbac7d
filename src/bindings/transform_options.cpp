// Custom transform records of both camera kinds: the frame to use and a 4x4 matrix given from NumPy.
#include <cstring>
#include <string>

#include <pybind11/numpy.h>

#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/x1.h"
#include "zemb/x2.h"

namespace pyzemb {
namespace {

// Anything NumPy turns into float64 values; a non-contiguous array becomes a contiguous copy first, so
// the 16 values are always read as one run that lies inside the array.
using Matrix = py::array_t<double, py::array::c_style | py::array::forcecast>;

template <typename Options>
void set_transform(Options& options, const Matrix& matrix) {
    constexpr py::ssize_t kValues = sizeof(options.transform) / sizeof(options.transform[0]);
    if (matrix.size() < kValues) {
        throw py::value_error("SetTransform: 16 float64 values are needed, got " + std::to_string(matrix.size()));
    }
    const double* values = matrix.data();
    py::gil_scoped_release release;
    std::memcpy(options.transform, values, sizeof(options.transform));
}

template <typename Options>
void register_transform_options(py::module_& m, const char* name) {
    py::class_<Options>(m, name)
        .def(py::init<>(), released())
        .def_readwrite("coordinate_select", &Options::coordinate_select)
        .def("SetTransform", &set_transform<Options>);
}

}  // namespace

void register_x1_transform_options(py::module_& m) {
    register_transform_options<Zemb::X1::CustomTransformOptions>(m, "X1_CustomTransformOptions");
}

void register_x2_transform_options(py::module_& m) {
    register_transform_options<Zemb::X2::CustomTransformOptions>(m, "X2_CustomTransformOptions");
}

}  // namespace pyzemb
