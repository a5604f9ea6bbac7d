// Depth, confidence and correspondence maps.
#include "bindings/buffer_export.h"
#include "bindings/registration.h"
#include "module/conventions.h"
#include "module/exported_views.h"
#include "zemb/image.h"

namespace pyzemb {

namespace {

// The confidence and correspondence map queries run with the interpreter lock held, as the module's
// contract states for them; an empty call guard says so at the registration.
using lock_held = py::call_guard<>;

// The members the three maps share, in their registration order: constructor, IsValid, GetSize. The
// caller adds what is particular to a map and then its buffer export.
template <typename Map, typename Guard>
py::class_<Map> bind_map(py::module_& m, const char* name, Guard guard) {
    return py::class_<Map>(m, name, py::buffer_protocol())
        .def(py::init<>(), guard)
        .def("IsValid", method(&Map::IsValid), guard)
        .def("GetSize", method(&Map::GetSize), guard);
}

// The values of a map: (h, w) with one value per pixel, (h, w, values) with more. The size is asked
// before the address, as two statements, so the calls reach the library in that order.
template <typename Map>
py::buffer_info map_buffer(Map& map, py::ssize_t values) {
    const Zemb::Size size = map.GetSize();
    double* const data = map.GetDataPtr();
    return values == 1 ? pixel_buffer(data, size) : pixel_buffer(data, size, values);
}

}  // namespace

void register_scalar_maps(py::module_& m) {
    auto depth = bind_map<Zemb::DepthMap>(m, "DepthMap", released())
                     .def("SaveDepthMap", path_method(&Zemb::DepthMap::SaveDepthMap), released())
                     .def_buffer([](Zemb::DepthMap& map) { return map_buffer(map, 1); });
    count_views(depth);
    auto confidence = bind_map<Zemb::ConfidenceMap>(m, "ConfidenceMap", lock_held())
                          .def_buffer([](Zemb::ConfidenceMap& map) { return map_buffer(map, 1); });
    count_views(confidence);
    auto correspondence = bind_map<Zemb::CorrespondMap>(m, "CorrespondMap", lock_held())
                              .def_buffer([](Zemb::CorrespondMap& map) { return map_buffer(map, 2); });
    count_views(correspondence);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: DepthMap.__init__()
//     A handle naming no map.
//
// stub: DepthMap.IsValid()
//     Whether the handle names a live map.
//
// stub: DepthMap.GetSize()
//     Width and height in pixels.
//
// stub: DepthMap.SaveDepthMap(filename, scaled)
//     Write the depth as a 16-bit PNG in whole mm, or scaled: the measured range stretched over 1..65535 (0 =
//     no point); False on failure (see GetLastError).
//
// stub: ConfidenceMap.__init__()
//     A handle naming no map.
//
// stub: ConfidenceMap.IsValid()
//     Whether the handle names a live map.
//
// stub: ConfidenceMap.GetSize()
//     Width and height in pixels.
//
// stub: CorrespondMap.__init__()
//     A handle naming no map.
//
// stub: CorrespondMap.IsValid()
//     Whether the handle names a live map.
//
// stub: CorrespondMap.GetSize()
//     Width and height in pixels.
