// Depth, confidence and correspondence maps: validity, size and values.
#include "maps/map_data.h"

namespace {

using zemb::MapData;
using zemb::ResourceStore;

// Asks the store directly and passes no operation name, unlike the two readers below.
bool valid(const ResourceStore<MapData>& store, const Zemb::HandleValue& handle) { return store.contains(handle); }

// The store argument decides which kind of map the handle is looked up in, so it must match the
// class of the calling method. When the lookup fails, the default Size is returned.
Zemb::Size size_of(const ResourceStore<MapData>& store, const char* op, const Zemb::HandleValue& handle) {
    return store.read(op, handle, Zemb::Size(), [](const MapData& map) { return map.size; });
}

// Gives null when the lookup fails. The pointer holds no reference to the map, so callers must
// keep the map alive while they use it.
double* data_of(const ResourceStore<MapData>& store, const char* op, const Zemb::HandleValue& handle) {
    return store.read(op, handle, static_cast<double*>(nullptr), [](const MapData& map) { return map.data(); });
}

}  // namespace

namespace Zemb {

bool DepthMap::IsValid() { return valid(zemb::depth_map_store(), *this); }
Size DepthMap::GetSize() { return size_of(zemb::depth_map_store(), "DepthMap::GetSize", *this); }
double* DepthMap::GetDataPtr() { return data_of(zemb::depth_map_store(), "DepthMap::GetDataPtr", *this); }

bool ConfidenceMap::IsValid() { return valid(zemb::confidence_map_store(), *this); }
Size ConfidenceMap::GetSize() { return size_of(zemb::confidence_map_store(), "ConfidenceMap::GetSize", *this); }
double* ConfidenceMap::GetDataPtr() {
    return data_of(zemb::confidence_map_store(), "ConfidenceMap::GetDataPtr", *this);
}

bool CorrespondMap::IsValid() { return valid(zemb::correspond_map_store(), *this); }
Size CorrespondMap::GetSize() { return size_of(zemb::correspond_map_store(), "CorrespondMap::GetSize", *this); }
// Values are interleaved by pixel. In a two-channel map 640 wide, pixel x = 3, y = 2 starts at
// index (2 * 640 + 3) * 2 = 2566.
double* CorrespondMap::GetDataPtr() {
    return data_of(zemb::correspond_map_store(), "CorrespondMap::GetDataPtr", *this);
}

}  // namespace Zemb
