// The library side of a point map, and the table of every point map a handle can name.
#pragma once

#include <memory>

#include "core/bulk_memory.h"
#include "core/resource_store.h"
#include "zemb/point_map.h"

namespace zemb {

// x, y, z (millimetres) per pixel, rows without gaps; normals likewise, or an empty block for
// PointsOnly. Type and size never change: a camera allocates its frame's point map once for the full
// sensor size.
struct PointMapData {
    Zemb::PointMapType::Enum type = Zemb::PointMapType::None;
    Zemb::Size size;
    Block points;
    Block normals;
    Owner owner = Owner::Caller;

    double* point_data() const { return static_cast<double*>(points.data()); }
    double* normal_data() const { return static_cast<double*>(normals.data()); }
    std::size_t values() const { return std::size_t(size.width) * std::size_t(size.height) * 3; }
};

ResourceStore<PointMapData>& point_map_store();

// Bytes of the points (and, alike, of the normals) of a map of `size`; 0 with the error set for `op` on an
// unknown type or a bad size.
std::size_t point_map_bytes(const char* op, Zemb::PointMapType::Enum type, Zemb::Size size);

// What a new map holds where it is given no values: NaN ("no point"), or nothing yet, for a caller that
// writes every value itself at once (a file read whole) and so saves a pass over the memory.
enum class Blank { NaN, Unwritten };

// A new map over memory of the library's own holding copies of `points` and `normals` (values() doubles
// each), or `blank` where they are null; null with the error set for `op`.
std::shared_ptr<PointMapData> make_point_map(const char* op, Zemb::PointMapType::Enum type, Zemb::Size size,
                                             Owner owner = Owner::Caller, const double* points = nullptr,
                                             const double* normals = nullptr, Blank blank = Blank::NaN);

// Registers a caller's new point map and clears the last error: the handle that Create, CreateFromFile
// and Clone return.
Zemb::PointMap publish(std::shared_ptr<PointMapData> map);

}  // namespace zemb
