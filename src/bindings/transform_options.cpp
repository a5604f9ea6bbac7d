// Custom transform records of both camera kinds: the frame to use and a 4x4 matrix given from NumPy.
#include <cstring>
#include <string>

#include <pybind11/numpy.h>

#include "bindings/array_arguments.h"
#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/x1.h"
#include "zemb/x2.h"

namespace pyzemb {
namespace {

// Binds the custom transform record of both camera kinds through one pair of templates, so the two
// Python classes behave alike. The register functions choose the record type and its Python name.
// A matrix from Python has its values counted under the interpreter lock, then is copied flat into
// the record's own array.
template <typename Options>
void set_transform(Options& options, const DoubleValues& matrix) {
    static_assert(sizeof(options.transform) / sizeof(options.transform[0]) == kRigidTransformValues, "4 x 4 matrix");
    require_count("SetTransform", "the matrix", "4 x 4, row by row", matrix, kRigidTransformValues);
    // The count check must come first: the copy below takes its length from the field, not from
    // the array given.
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

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: X1_CustomTransformOptions.__init__()
//     Transform options at the library's defaults.
//
// stub: X1_CustomTransformOptions.SetTransform(matrix)
//     Set the 4 x 4 rigid transform (16 values, row by row, translation in mm); ValueError for another count.
//
// stub: X2_CustomTransformOptions.__init__()
//     Transform options at the library's defaults.
//
// stub: X2_CustomTransformOptions.SetTransform(matrix)
//     Set the 4 x 4 rigid transform (16 values, row by row, translation in mm); ValueError for another count.
