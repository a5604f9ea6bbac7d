// The library side of depth, confidence and correspondence maps, one table per kind.
#pragma once

#include <limits>
#include <memory>

#include "core/bulk_memory.h"
#include "core/resource_store.h"
#include "zemb/image.h"

namespace zemb {

// `channels` doubles per pixel, rows without gaps. Size never changes: a camera allocates its frame's
// maps once for the full sensor size.
struct MapData {
    Zemb::Size size;
    int channels = 1;
    Block values;
    Owner owner = Owner::Caller;

    double* data() const { return static_cast<double*>(values.data()); }
    std::size_t count() const { return std::size_t(size.width) * std::size_t(size.height) * std::size_t(channels); }
};

ResourceStore<MapData>& depth_map_store();
ResourceStore<MapData>& confidence_map_store();
ResourceStore<MapData>& correspond_map_store();

// What a map holds before anything is measured: depth 0, confidence 0, correspondence NaN.
constexpr double kNoDepth = 0.0;
constexpr double kNoConfidence = 0.0;
constexpr double kNoCorrespondence = std::numeric_limits<double>::quiet_NaN();

// A new map with every value `initial`; null with the error set for `op`.
std::shared_ptr<MapData> make_map(const char* op, Zemb::Size size, int channels, double initial, Owner owner);

}  // namespace zemb
