// Point maps and the point-map type names, as scripted.
#include "answers.h"
#include "zemb/point_map.h"

namespace Zemb {

namespace {

// Like the unit below, the type is logged as its number, which keeps the log free of any name
// lookup.
fake::json point_map_type(PointMapType::Enum type) { return static_cast<std::uint32_t>(type); }
fake::json unit_value(PointMapUnit::Enum unit) { return static_cast<std::uint32_t>(unit); }

}  // namespace

const char* PointMapType::ToString(Enum type) {
    fake::record_locked_call("PointMapType::ToString", fake::json::array({point_map_type(type)}));
    return fake::text_result("PointMapType::ToString", "");
}

// The log gets the address of `data` and the bytes of `size`. The doubles themselves are neither
// read nor copied, unlike the pixels in Image::Create, so a test can check which pointer arrived
// but not its contents through a kept block.
PointMap PointMap::Create(PointMapType::Enum type, Size size, double* data, bool own_memory) {
    fake::record_locked_call("PointMap::Create", fake::json::array({point_map_type(type), fake::record(size),
                                                                    fake::address(data), own_memory}));
    return fake::handle_result<PointMap>("PointMap::Create");
}

// No file is opened: the path is only logged, and the handle comes from the script whether or not
// the path exists.
PointMap PointMap::CreateFromFile(const char* path, Size size, PointMapUnit::Enum unit) {
    fake::record_locked_call("PointMap::CreateFromFile",
                             fake::json::array({fake::text(path), fake::record(size), unit_value(unit)}));
    return fake::handle_result<PointMap>("PointMap::CreateFromFile");
}

void PointMap::Destroy(PointMap map, bool no_reuse) {
    fake::record_locked_call("PointMap::Destroy", fake::json::array({fake::handle(map), no_reuse}));
}

// The clone is whatever handle is scripted; without a script it is a default handle, not a copy of
// this one.
PointMap PointMap::Clone() const { return fake::handle_query<PointMap>("PointMap::Clone", *this); }
bool PointMap::IsValid() const { return fake::value_query("PointMap::IsValid", *this, false); }
Size PointMap::GetSize() const { return fake::size_query("PointMap::GetSize", *this); }
// Points and normals are scripted under separate operation names and live in separate blocks, so
// one can answer memory while the other stays null. For either, 48 "data_bytes" give room for six
// doubles.
double* PointMap::GetPointDataPtr() { return fake::data_query<double>("PointMap::GetPointDataPtr", *this); }
double* PointMap::GetNormalDataPtr() { return fake::data_query<double>("PointMap::GetNormalDataPtr", *this); }

// `image` is a reference, so the log shows a [slot, generation] pair for it in every call, never
// null.
bool PointMap::Save(const char* path, PointMapUnit::Enum unit, bool binary, const Image& image) {
    fake::record_locked_call("PointMap::Save", fake::json::array({fake::handle(*this), fake::text(path),
                                                                  unit_value(unit), binary, fake::handle(image)}));
    return fake::result<bool>("PointMap::Save", false);
}

}  // namespace Zemb
