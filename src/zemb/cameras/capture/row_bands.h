// The steps of a capture that work pixel by pixel share the renderer's threads: the rows of a sensor are
// cut into bands of a fixed height, which the threads take one at a time. A step whose pixels read only
// their own inputs (or neighbours that nobody writes in the same step) gives the same result however the
// bands are shared out.
#pragma once

#include <cstddef>
#include <functional>

namespace zemb {

// Rows per band: enough work per band to be worth handing to a thread, and bands enough to share out
// evenly between a machine's cores (32 of a 1024-row sensor: 16 left one of 15 threads two bands to do
// while the others waited).
constexpr int kBandRows = 32;

// Runs work(first_row, end_row) for each band of `rows` rows, on the renderer's threads, and returns
// when all are done.
void for_each_band(int rows, const std::function<void(int first_row, int end_row)>& work);

// Work on the pixels first .. end - 1 of one band, row after row.
using BandWork = std::function<void(std::size_t first, std::size_t end)>;

// The same for pixel indices: work(first, end) over the pixels of each band of `width` x `rows` pixels.
void for_each_pixel_band(int width, int rows, const BandWork& work);

}  // namespace zemb
