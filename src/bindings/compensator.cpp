// The fixed-marker compensator: one library object per Python object, destroyed with it.
#include <tuple>

#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/tools.h"

namespace pyzemb {

namespace {

using Zemb::Compensator_FixedMarkers;
using Zemb::Image;
using Zemb::PointMap;

// The RMS residual starts at 0.0, which the caller sees when the library writes none.
std::tuple<bool, double> update(Compensator_FixedMarkers& self, const PointMap& map, const Image& image) {
    double rms_mm = 0.0;
    const bool updated = self.Update(map, image, rms_mm);
    return {updated, rms_mm};
}

// The library may change the argument's handle in place; the result holds a copy of it as it is afterwards.
std::tuple<bool, PointMap> apply(Compensator_FixedMarkers& self, PointMap& map) {
    const bool applied = self.Apply(map);
    return {applied, map};
}

}  // namespace

void register_compensator(py::module_& m) {
    // pybind11 frees the object with the lock held and keeps a pending Python error across the
    // library's destructor.
    py::class_<Compensator_FixedMarkers>(m, "Compensator_FixedMarkers")
        .def(py::init<>(), released())
        .def("Initialize", method(&Compensator_FixedMarkers::Initialize), released())
        .def("Update", &update, released())
        .def("Apply", &apply, released());
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: Compensator_FixedMarkers.__init__()
//     A compensator with no reference yet.
//
// stub: Compensator_FixedMarkers.Initialize(map, image, min_markers)
//     Take the fixed markers seen in image and map as the reference; the number found, or a negative error
//     code with fewer than min_markers.
//
// stub: Compensator_FixedMarkers.Update(map, image)
//     Fit this capture's motion against the reference: (ok, RMS residual in mm); ok is False before
//     Initialize or with too few markers.
//
// stub: Compensator_FixedMarkers.Apply(map)
//     Move the map's points (and normals) by the last fitted motion, in place: (ok, the map); ok is False
//     before a successful Update.
