/*
 * Allocates the memory behind point maps and keeps the store that handles are looked up in.
 * make_point_map first has point_map_bytes check type and size, then gives the points, and for
 * PointsNormals the normals too, a block of that many bytes through fill. The new map belongs only
 * to its shared pointer until publish puts it in the store and returns a handle. At shutdown a
 * registered step clears the store.
 */
#include "point_maps/point_map_data.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/lifecycle.h"

namespace zemb {
namespace {

void release_all_point_maps() { point_map_store().clear(); }
// Registered while static objects are initialised; the store itself is looked up only when the
// step runs.
ShutdownStep release_point_maps_on_shutdown(&release_all_point_maps);

// Fresh memory for `values` doubles: a copy of `from`, or `blank` when it is null.
bool fill(const char* op, Block& block, std::size_t bytes, const double* from, Blank blank) {
    block = Block::allocate(bytes, false);
    if (block.empty())
        return fail(Zemb::Error_OutOfMemory, op, "no memory for " + std::to_string(bytes) + " bytes of points");
    auto* values = static_cast<double*>(block.data());
    // Given values win over `blank`, and `from` must hold at least `bytes` bytes. With
    // Blank::Unwritten and no source the block stays as allocated, so the caller has to write
    // every value before anything reads it.
    if (from) std::memcpy(values, from, bytes);
    else if (blank == Blank::NaN) std::fill_n(values, bytes / sizeof(double), std::numeric_limits<double>::quiet_NaN());
    return true;
}

}  // namespace

ResourceStore<PointMapData>& point_map_store() {
    static ResourceStore<PointMapData>& store = lasting_store<PointMapData>("point map");
    return store;
}

std::size_t point_map_bytes(const char* op, Zemb::PointMapType::Enum type, Zemb::Size size) {
    if (type != Zemb::PointMapType::PointsOnly && type != Zemb::PointMapType::PointsNormals) {
        fail(Zemb::Error_InvalidArgument, op, "unsupported point map type " + std::to_string(unsigned(type)));
        return 0;
    }
    // Points and normals together must stay within one resource's limit.
    const std::size_t layers = type == Zemb::PointMapType::PointsNormals ? 2 : 1;
    // The limit is tested on both layers, but the result is for one. A 640 x 480 map with normals
    // is checked at 307200 * 48 = 14745600 bytes and returns 7372800, which is values() = 921600
    // doubles. A refused size gives 0, and 0 divided by the layers is still 0.
    return bulk_bytes(op, size, 3 * sizeof(double) * layers) / layers;
}

std::shared_ptr<PointMapData> make_point_map(const char* op, Zemb::PointMapType::Enum type, Zemb::Size size,
                                             Owner owner, const double* points, const double* normals, Blank blank) {
    const std::size_t bytes = point_map_bytes(op, type, size);
    if (bytes == 0) return nullptr;
    auto map = std::make_shared<PointMapData>();
    map->type = type;
    map->size = size;
    map->owner = owner;
    if (!fill(op, map->points, bytes, points, blank)) return nullptr;
    // For PointsOnly, `normals` is ignored even when given and the block stays empty. If this
    // second allocation fails, returning drops the only reference to the map and so frees the
    // points already filled.
    if (type == Zemb::PointMapType::PointsNormals && !fill(op, map->normals, bytes, normals, blank)) return nullptr;
    return map;
}

Zemb::PointMap publish(std::shared_ptr<PointMapData> map) {
    const Zemb::PointMap handle = handle_of<Zemb::PointMap>(point_map_store().create(std::move(map)));
    succeed();
    return handle;
}

}  // namespace zemb
