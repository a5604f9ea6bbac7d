// Size, ROI and ROIRange: plain records, read and written field by field.
#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/records.h"

namespace pyzemb {

// Called early because later registrations, such as ImageCreate and PointMapCreate, take a Size.
void register_geometry_records(py::module_& m) {
    using Zemb::ROI;
    using Zemb::ROIRange;
    using Zemb::Size;
    // cols and rows are second names for the width and height fields, not copies: after size.cols
    // = 640, size.width reads 640. A value outside the 32-bit range is refused with TypeError.
    py::class_<Size>(m, "Size")
        .def(py::init<>(), released())
        .def(py::init<std::int32_t, std::int32_t>(), released())
        .def_readwrite("width", &Size::width)
        .def_readwrite("height", &Size::height)
        .def_readwrite("cols", &Size::width)
        .def_readwrite("rows", &Size::height);

    py::class_<ROI>(m, "ROI")
        .def(py::init<>(), released())
        .def(py::init<std::int32_t, std::int32_t, std::int32_t, std::int32_t>(), released())
        .def_readwrite("x", &ROI::x)
        .def_readwrite("y", &ROI::y)
        .def_readwrite("width", &ROI::width)
        .def_readwrite("height", &ROI::height);

    // Has no constructor with values, unlike Size and ROI, so Python code builds an empty one and
    // assigns the fields one at a time.
    py::class_<ROIRange>(m, "ROIRange")
        .def(py::init<>(), released())
        .def_readwrite("x_step", &ROIRange::x_step)
        .def_readwrite("y_step", &ROIRange::y_step)
        .def_readwrite("width_step", &ROIRange::width_step)
        .def_readwrite("height_step", &ROIRange::height_step)
        .def_readwrite("width_min", &ROIRange::width_min)
        .def_readwrite("height_min", &ROIRange::height_min)
        .def_readwrite("width_max", &ROIRange::width_max)
        .def_readwrite("height_max", &ROIRange::height_max);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: Size.__init__()
//     A 0 x 0 size.
//
// stub: Size.__init__(width, height)
//     A size of width x height pixels.
//
// stub: ROI.__init__()
//     An empty region at (0, 0).
//
// stub: ROI.__init__(x, y, width, height)
//     A region of width x height pixels whose top left corner is column x, row y.
//
// stub: ROIRange.__init__()
//     A region range with every step and limit 0.
