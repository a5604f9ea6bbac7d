// The steps of a capture that work pixel by pixel share the renderer's threads: the rows of a sensor are
// cut into bands, which the threads take one at a time. A step whose pixels read only their own inputs
// (or neighbours that nobody writes in the same step) gives the same result however the bands are cut
// and shared out.
#pragma once

#include <cstddef>
#include <functional>

namespace zemb {

// Bands per thread: enough that the threads finish together, the last band taken short (bands of a
// fixed 32 rows left 2 of 15 threads a third band of a 1024-row sensor while the others waited), few
// enough that each is worth handing to a thread.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 8;

// Rows per band of `rows` rows on the renderer's threads as they are set now.
int band_rows(int rows);

// Runs work(first_row, end_row) for each band of `rows` rows, bands of `rows_per_band` (band_rows when
// not given), on the renderer's threads, and returns when all are done.
void for_each_band(int rows, const std::function<void(int first_row, int end_row)>& work);
void for_each_band(int rows, int rows_per_band, const std::function<void(int first_row, int end_row)>& work);

// Work on the pixels first .. end - 1 of one band, row after row.
using BandWork = std::function<void(std::size_t first, std::size_t end)>;

// The same for pixel indices: work(first, end) over the pixels of each band of `width` x `rows` pixels.
void for_each_pixel_band(int width, int rows, const BandWork& work);

}  // namespace zemb
