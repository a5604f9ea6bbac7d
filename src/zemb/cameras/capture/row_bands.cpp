#include "cameras/capture/row_bands.h"

#include <algorithm>

#include "world/render/render_pool.h"

namespace zemb {

void for_each_band(int rows, const std::function<void(int, int)>& work) {
    const int bands = (rows + kBandRows - 1) / kBandRows;
    if (bands <= 1) {
        if (rows > 0) work(0, rows);
        return;
    }
    run_tiles(bands, [&](int band) { work(band * kBandRows, std::min(rows, (band + 1) * kBandRows)); });
}

void for_each_pixel_band(int width, int rows, const BandWork& work) {
    for_each_band(rows, [&](int first, int end) { work(std::size_t(first) * width, std::size_t(end) * width); });
}

}  // namespace zemb
