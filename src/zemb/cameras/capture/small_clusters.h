// The noise removal of an organised point map: clusters of too few points dropped.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "cameras/capture/point_filters.h"

namespace zemb {

// Drops clusters of fewer than `min_points` points; neighbouring pixels belong to one cluster when their
// points lie within `distance` mm, or, for `distance` 0, within four pixel footprints (z / focal).
// `parents` and `members` are scratch of size() entries each. With `limits` (which must have `refused`),
// the points it does not admit are dropped too, on the same passes over the points (when no other filter
// comes in between): its first pass only reads the points, marking each refused point in `refused`, and
// the last drops them with the small clusters. With `then`, it runs on each band of pixels once their
// points are final, on that last pass.
void drop_small_clusters(PointGrid grid, double distance, double focal, int min_points, int* parents, int* members,
                         const PointLimits* limits = nullptr, const BandWork* then = nullptr);

// drop_small_clusters in its two steps, for a caller that runs the first on each band of rows itself, as
// soon as the band's points are there (while a render still makes the others). Bands of any height give
// the same clusters.
class SmallClusters {
public:
    SmallClusters(PointGrid grid, double distance, double focal, int min_points, int* parents, int* members,
                  const PointLimits* limits, int rows_per_band);
    // The first pass over band `first_row` / rows_per_band (rows first_row .. end_row - 1): each band
    // once, on any threads, the points of the band only read.
    void band(int first_row, int end_row);
    // After every band: the clusters joined across the bands, then the last pass (with `then`).
    void finish(const BandWork* then);
    int rows_per_band() const { return rows_per_band_; }

private:
    bool present(std::size_t i) const { return grid_.valid(i) && !(refused_ && refused_[i]); }
    void list_joins(int band);

    PointGrid grid_;
    double distance_, focal_;
    int min_points_;
    int *parent_, *members_;
    const PointLimits* limits_;
    unsigned char* refused_;  // the limits', or null
    int rows_per_band_, bands_;
    // For each band but the first: the pairs of band roots that join across its first row and the last
    // of the band above, and how many of the two bands are done.
    std::vector<std::vector<std::pair<int, int>>> joins_;
    std::unique_ptr<std::atomic<int>[]> meetings_;
};

}  // namespace zemb
