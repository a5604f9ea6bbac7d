/*
 * Holds the three map stores and builds the maps that go into them. Each kind has its own store,
 * so a handle is looked up among maps of one kind. make_map only allocates and fills; its caller
 * must register the result. The shutdown step clears all three stores.
 */
#include "maps/map_data.h"

#include <algorithm>
#include <string>

#include "core/lifecycle.h"

namespace zemb {
namespace {
void release_all_maps() {
    depth_map_store().clear();
    confidence_map_store().clear();
    correspond_map_store().clear();
}
ShutdownStep release_maps_on_shutdown(&release_all_maps);
}  // namespace

ResourceStore<MapData>& depth_map_store() {
    static ResourceStore<MapData>& store = lasting_store<MapData>("depth map");
    return store;
}

ResourceStore<MapData>& confidence_map_store() {
    static ResourceStore<MapData>& store = lasting_store<MapData>("confidence map");
    return store;
}

ResourceStore<MapData>& correspond_map_store() {
    static ResourceStore<MapData>& store = lasting_store<MapData>("correspondence map");
    return store;
}

std::shared_ptr<MapData> make_map(const char* op, Zemb::Size size, int channels, double initial, Owner owner) {
    // Channels count towards the pixel size: two channels take 16 bytes per pixel with 8-byte
    // doubles.
    const std::size_t bytes = bulk_bytes(op, size, sizeof(double) * std::size_t(channels));
    if (bytes == 0) return nullptr;
    // Zero bytes already read as 0.0, so a zero start needs no second pass. NaN compares unequal
    // to 0.0 and therefore takes the fill below.
    auto map = std::make_shared<MapData>(MapData{size, channels, Block::allocate(bytes, initial == 0.0), owner});
    if (map->values.empty()) {
        fail(Zemb::Error_OutOfMemory, op, "no memory for " + std::to_string(bytes) + " bytes of map values");
        return nullptr;
    }
    if (initial != 0.0) std::fill_n(map->data(), map->count(), initial);
    return map;
}

}  // namespace zemb
