/*
 * Cuts rows into bands and runs them on the render threads; a single band runs directly on the
 * calling thread, and zero rows do nothing.
 */
#include "cameras/capture/row_bands.h"

#include <algorithm>

#include "world/render/render_pool.h"

namespace zemb {

// Rounds up, so there are never more bands than aimed for: 15 threads aim for 60, and 1024 rows
// give 18 per band, so 57 bands, the last of 16 rows.
int band_rows(int rows) {
    const int bands = kBandsPerThread * render_threads();
    return std::max(kMinBandRows, (rows + bands - 1) / bands);
}

void for_each_band(int rows, const std::function<void(int, int)>& work) { for_each_band(rows, band_rows(rows), work); }

void for_each_band(int rows, int rows_per_band, const std::function<void(int, int)>& work) {
    const int bands = (rows + rows_per_band - 1) / rows_per_band;
    if (bands <= 1) {
        if (rows > 0) work(0, rows);
        return;
    }
    run_tiles(bands, [&](int band) { work(band * rows_per_band, std::min(rows, (band + 1) * rows_per_band)); });
}

void for_each_pixel_band(int width, int rows, const BandWork& work) {
    for_each_band(rows, [&](int first, int end) { work(std::size_t(first) * width, std::size_t(end) * width); });
}

}  // namespace zemb
