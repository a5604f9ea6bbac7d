// Point maps: creation over the library's or the caller's memory, clones, queries, release.
#include "point_maps/point_map_data.h"

namespace Zemb {

using zemb::point_map_store;
using zemb::PointMapData;

PointMap PointMap::Create(PointMapType::Enum type, Size size, double* data, bool own_memory) {
    const char* op = "PointMap::Create";
    // Null data or own_memory means library memory, filled from data when given. Otherwise the map
    // works directly on the caller's buffer, which must then outlive it.
    if (!data || own_memory) {
        const std::size_t values = zemb::point_map_bytes(op, type, size) / sizeof(double);
        if (values == 0) return PointMap();
        // Normals follow the points in the caller's buffer. A 2x1 PointsNormals map has 6 doubles
        // per layer, so normals start at data + 6 and the buffer needs 12.
        const double* normals = data && type == PointMapType::PointsNormals ? data + values : nullptr;
        std::shared_ptr<PointMapData> map = zemb::make_point_map(op, type, size, zemb::Owner::Caller, data, normals);
        return map ? zemb::publish(std::move(map)) : PointMap();
    }
    const std::size_t bytes = zemb::point_map_bytes(op, type, size);
    if (bytes == 0) return PointMap();
    // Built by hand because make_point_map would allocate and copy; owner keeps its default,
    // Caller.
    auto map = std::make_shared<PointMapData>();
    map->type = type;
    map->size = size;
    map->points = zemb::Block::borrow(data, bytes);
    if (type == PointMapType::PointsNormals) map->normals = zemb::Block::borrow(data + bytes / sizeof(double), bytes);
    return zemb::publish(std::move(map));
}

void PointMap::Destroy(PointMap map, bool no_reuse) {
    std::shared_ptr<PointMapData> released = point_map_store().release("PointMap::Destroy", map);
    if (!released) return;
    if (!no_reuse) {
        // Marked while `released` still holds the blocks; with no_reuse they are left unmarked.
        released->points.recycle_when_released();
        released->normals.recycle_when_released();
    }
    zemb::succeed();
}

PointMap PointMap::Clone() const {
    const char* op = "PointMap::Clone";
    // Holding the shared_ptr keeps the source's memory alive during the copy, even if its handle
    // is destroyed meanwhile. The clone gets library memory although the source may borrow the
    // caller's.
    std::shared_ptr<PointMapData> source = point_map_store().find(op, *this);
    if (!source) return PointMap();
    std::shared_ptr<PointMapData> copy = zemb::make_point_map(op, source->type, source->size, zemb::Owner::Caller,
                                                              source->point_data(), source->normal_data());
    return copy ? zemb::publish(std::move(copy)) : PointMap();
}

bool PointMap::IsValid() const { return point_map_store().contains(*this); }

Size PointMap::GetSize() const {
    return point_map_store().read("PointMap::GetSize", *this, Size(), [](const PointMapData& map) { return map.size; });
}

// The pointer carries no share in the map, so it must not be used after Destroy.
double* PointMap::GetPointDataPtr() {
    return point_map_store().read("PointMap::GetPointDataPtr", *this, static_cast<double*>(nullptr),
                                  [](const PointMapData& map) { return map.point_data(); });
}

double* PointMap::GetNormalDataPtr() {
    return point_map_store().read("PointMap::GetNormalDataPtr", *this, static_cast<double*>(nullptr),
                                  [](const PointMapData& map) { return map.normal_data(); });
}

}  // namespace Zemb
