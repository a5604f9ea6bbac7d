// Maps made without a camera (zemb/virtual/maps.h).
#include "zemb/virtual/maps.h"

#include "maps/map_data.h"
#include "zemb/system.h"

namespace {

using zemb::MapData;
using zemb::ResourceStore;

// Shared body of the three create functions; store, channels and initial value are what set the
// kinds apart. The result is an error code, and handle_out is written only on success.
int create(ResourceStore<MapData>& store, const char* op, int width, int height, int channels, double initial,
           std::uint32_t handle_out[2]) {
    // Checked before anything is allocated, so a null target cannot leave a registered map whose
    // handle nobody received.
    if (!handle_out) {
        zemb::fail(Zemb::Error_InvalidArgument, op, "no place for the handle");
        return Zemb::Error_InvalidArgument;
    }
    std::shared_ptr<MapData> map = zemb::make_map(op, Zemb::Size(width, height), channels, initial, zemb::Owner::Caller);
    // make_map has set the last error, which is passed on as the return code.
    if (!map) return Zemb::GetLastError();
    const Zemb::HandleValue handle = store.create(std::move(map));
    // Slot first, generation second: release rebuilds the handle from the same order, so the two
    // must change together.
    handle_out[0] = handle.slot;
    handle_out[1] = handle.generation;
    zemb::succeed();
    return Zemb::Error_None;
}

// Counterpart of create: takes the two words it wrote and removes that map from the store.
int release(ResourceStore<MapData>& store, const char* op, const std::uint32_t handle[2]) {
    if (!handle) {
        zemb::fail(Zemb::Error_InvalidArgument, op, "no handle given");
        return Zemb::Error_InvalidArgument;
    }
    // The store's returned reference is dropped at the end of this condition, so the map is freed
    // here unless something else still holds it.
    if (!store.release(op, Zemb::HandleValue{handle[0], handle[1]})) return Zemb::GetLastError();
    zemb::succeed();
    return Zemb::Error_None;
}

}  // namespace

extern "C" {

int zemb_virtual_create_depth_map(int width, int height, std::uint32_t handle_out[2]) {
    return create(zemb::depth_map_store(), "zemb_virtual_create_depth_map", width, height, 1, zemb::kNoDepth,
                  handle_out);
}

int zemb_virtual_create_confidence_map(int width, int height, std::uint32_t handle_out[2]) {
    return create(zemb::confidence_map_store(), "zemb_virtual_create_confidence_map", width, height, 1,
                  zemb::kNoConfidence, handle_out);
}

// Two channels per pixel, all starting as NaN, so that 0 remains usable as a measured coordinate.
// A 4 by 3 map holds 24 values.
int zemb_virtual_create_correspond_map(int width, int height, std::uint32_t handle_out[2]) {
    return create(zemb::correspond_map_store(), "zemb_virtual_create_correspond_map", width, height, 2, zemb::kNoCorrespondence,
                  handle_out);
}

// The handle must come from the depth map function above, because only that store is searched.
int zemb_virtual_release_depth_map(const std::uint32_t handle[2]) {
    return release(zemb::depth_map_store(), "zemb_virtual_release_depth_map", handle);
}

int zemb_virtual_release_confidence_map(const std::uint32_t handle[2]) {
    return release(zemb::confidence_map_store(), "zemb_virtual_release_confidence_map", handle);
}

int zemb_virtual_release_correspond_map(const std::uint32_t handle[2]) {
    return release(zemb::correspond_map_store(), "zemb_virtual_release_correspond_map", handle);
}
}
