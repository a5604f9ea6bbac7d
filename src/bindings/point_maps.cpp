// Point maps and their normals.
#include "bindings/buffer_export.h"
#include "bindings/registration.h"
#include "module/conventions.h"
#include "module/exported_views.h"
#include "zemb/point_map.h"

namespace pyzemb {

namespace {

using Zemb::PointMap;
using Zemb::PointMapType;
using Zemb::PointMapUnit;

// A point map's normals as Python sees them: the map's handle, through which every question is asked
// again, so that a NormalData follows its map as a PointMap does. After the map is destroyed it is
// invalid and exports nothing, rather than showing memory the library has freed. It neither copies
// the normals nor keeps the map alive; its views count as views of the map.
struct NormalData {
    PointMap map;
};

Resource resource_of(const NormalData& normals) { return Resource::of(Resource::PointMap, normals.map); }

bool has_normals(NormalData& normals) { return !names_nothing(normals.map) && normals.map.GetNormalDataPtr() != nullptr; }

Zemb::Size normal_size(NormalData& normals) { return !names_nothing(normals.map) ? normals.map.GetSize() : Zemb::Size(); }

// The normals as the map holds them now: a null address (a map without normals, or one destroyed)
// gives the empty buffer. The all-zero handle of NormalData() names no map: it is not asked about.
py::buffer_info normal_buffer(NormalData& normals) {
    if (names_nothing(normals.map)) return pixel_buffer<double>(nullptr, Zemb::Size(), 3);
    const Zemb::Size size = normals.map.GetSize();
    return pixel_buffer(normals.map.GetNormalDataPtr(), size, 3);
}

// Both Python names destroy with `no_reuse` true, so the point map's memory goes back to the system;
// refused while the map's points or normals are viewed.
auto destroy_point_map(const char* operation) {
    return [operation](PointMap map) {
        destroy_unviewed(operation, "this point map", Frees::Resource, pyzemb::resource_of(map),
                         [&] { PointMap::Destroy(map, true); });
    };
}

py::buffer_info point_buffer(PointMap& map) {
    const Zemb::Size size = map.GetSize();
    return pixel_buffer(map.GetPointDataPtr(), size, 3);
}

}  // namespace

}  // namespace pyzemb

PYZEMB_LOAD_CONSTRUCTED(pyzemb::NormalData)

namespace pyzemb {

void register_point_maps(py::module_& m) {
    m.def("PointMapTypeToString", &PointMapType::ToString, released());
    // The library allocates the points (and normals): no data is passed, so it owns them.
    m.def(
        "PointMapCreate",
        [](PointMapType::Enum type, Zemb::Size size) { return PointMap::Create(type, size, nullptr, true); },
        released());
    m.def("PointMapDestroy", destroy_point_map("PointMapDestroy"), released());

    // NormalData is known to pybind11 before PointMap's members are, so that the signature of
    // GetNormalDataPtr (its docstring, the type stub, conversion errors) names PyZemb.NormalData rather
    // than this file's C++ type. Its module attribute is taken away meanwhile and put back after
    // PointMap, where the registration order places it.
    py::class_<NormalData> normal_data(m, "NormalData", py::buffer_protocol());
    py::delattr(m, "NormalData");

    py::class_<PointMap> point_map(m, "PointMap", py::buffer_protocol());
    point_map.def(py::init<>(), released())
        .def_static("CreateFromFile", path_function(&PointMap::CreateFromFile), released())
        .def_static("Destroy", destroy_point_map("PointMap.Destroy"), released())
        .def("IsValid", method(&PointMap::IsValid), released())
        .def("GetSize", method(&PointMap::GetSize), released())
        .def("Clone", method(&PointMap::Clone), released())
        .def("GetNormalDataPtr", [](const PointMap& map) { return NormalData{map}; }, released())
        // Without an image: the all-zero handle names none.
        .def(
            "Save",
            [](PointMap& map, FilePath filename, PointMapUnit::Enum unit, bool is_binary) {
                return map.Save(filename.text, unit, is_binary, Zemb::Image());
            },
            py::arg("filename"), py::arg("unit") = PointMapUnit::Millimeter, py::arg("isBinary") = true, released())
        .def(
            "SaveWithImage",
            [](PointMap& map, FilePath filename, Zemb::Image image, PointMapUnit::Enum unit, bool is_binary) {
                // Image() is what Save passes for no image: taken here it would save without colours
                // a file the caller asked to have them.
                if (names_nothing(image))
                    throw py::value_error("SaveWithImage: the image is Image(), which names no image; "
                                          "use Save for a point map without colours");
                return map.Save(filename.text, unit, is_binary, image);
            },
            py::arg("filename"), py::arg("image"), py::arg("unit") = PointMapUnit::Millimeter,
            py::arg("isBinary") = true, released())
        .def_buffer(&point_buffer);
    count_views(point_map);

    m.attr("NormalData") = normal_data;
    normal_data.def(py::init<>(), released())
        .def("IsValid", &has_normals, released())
        .def("GetSize", &normal_size, released())
        .def_buffer(&normal_buffer);
    count_views(normal_data);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: PointMapTypeToString(type)
//     The name of a point map type.
//
// stub: PointMapCreate(type, size)
//     A new point map of that type and size whose points the library owns; release it with PointMapDestroy.
//
// stub: PointMapDestroy(pointmap)
//     Release the point map; BufferError while a view of it lives.
//
// stub: PointMap.__init__()
//     A handle naming no point map.
//
// stub: PointMap.CreateFromFile(filename, size, unit)
//     A new point map of that size read from a PLY or PCD file whose coordinates are in unit; invalid on
//     failure (see GetLastError).
//
// stub: PointMap.Destroy(pointmap)
//     Release the point map; BufferError while a view of it lives.
//
// stub: PointMap.IsValid()
//     Whether the handle names a live point map.
//
// stub: PointMap.GetSize()
//     Width and height in pixels.
//
// stub: PointMap.Clone()
//     A new point map with a copy of the points, owned by the caller.
//
// stub: PointMap.GetNormalDataPtr()
//     The normals of the points (unit vectors, camera frame), if computed.
//
// stub: PointMap.Save(filename, unit, isBinary)
//     Write the points as PLY (binary or ascii) or PCD, by the extension, in unit; False on failure (see
//     GetLastError).
//
// stub: PointMap.SaveWithImage(filename, image, unit, isBinary)
//     Write the points with the image's colours as PLY (binary or ascii) or PCD, by the extension, in unit;
//     False on failure (see GetLastError).
//
// stub: NormalData.__init__()
//     Normals of no point map.
//
// stub: NormalData.IsValid()
//     Whether the point map had normals to show.
//
// stub: NormalData.GetSize()
//     Width and height in pixels.
