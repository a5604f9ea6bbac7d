// Depth maps saved as 16-bit grey PNG pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "formats/png_file.h"
#include "maps/map_data.h"

namespace {

constexpr double kTop = 65535.0;

bool measured(double depth) { return std::isfinite(depth) && depth > 0.0; }

// Whole millimetres; a measured depth never reads as 0 ("no depth") and saturates at the top.
std::uint16_t millimetres(double depth) {
    if (!measured(depth)) return 0;
    return std::uint16_t(std::clamp(std::round(depth), 1.0, kTop));
}

// The measured range [low, high] stretched over 1..65535; a single depth maps to 65535.
void stretch(const double* depth, std::size_t count, std::uint16_t* out) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = 0; i < count; ++i) {
        if (!measured(depth[i])) continue;
        low = std::min(low, depth[i]);
        high = std::max(high, depth[i]);
    }
    const double span = high - low;
    for (std::size_t i = 0; i < count; ++i) {
        if (!measured(depth[i])) out[i] = 0;
        else out[i] = std::uint16_t(span > 0 ? 1.0 + std::round((depth[i] - low) / span * (kTop - 1.0)) : kTop);
    }
}

}  // namespace

namespace Zemb {

bool DepthMap::SaveDepthMap(const char* path, bool scaled) {
    const char* op = "DepthMap::SaveDepthMap";
    std::shared_ptr<zemb::MapData> map = zemb::depth_map_store().find(op, *this);
    if (!map) return false;
    const std::size_t count = map->count();
    zemb::Block picture = zemb::Block::allocate(count * sizeof(std::uint16_t), false);
    if (picture.empty()) return zemb::fail(Error_OutOfMemory, op, "no memory for the depth picture");
    auto* values = static_cast<std::uint16_t*>(picture.data());
    if (scaled) stretch(map->data(), count, values);
    else std::transform(map->data(), map->data() + count, values, millimetres);
    if (!zemb::write_png(op, path, zemb::PngPixels{values, map->size.width, map->size.height, 1, 16, false}))
        return false;
    zemb::succeed();
    return true;
}

}  // namespace Zemb
