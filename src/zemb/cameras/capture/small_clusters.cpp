#include "cameras/capture/small_clusters.h"

#include <algorithm>
#include <cstdint>

#include "cameras/capture/row_bands.h"
#include "world/render/lane_code.h"

namespace zemb {
namespace {

// Union-find over pixel indices in which every cluster is named by its smallest pixel, which keeps each
// parent at or before its child.
int find(int* parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Squared reach from a point at depth z: `distance` mm, or for 0 four pixel footprints at its depth.
inline double reach2(double distance, double focal, double z) {
    const double reach = distance > 0 ? distance : 4.0 * z / focal;
    return reach * reach;
}

inline double apart2(const double* a, const double* b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// What the clustering of one row of n points needs to know of them before it joins any: whether each is
// present (measured and, with `limits`, admitted: one refused is marked in `refused`, the row's marks),
// its squared reach, and whether it joins the point to its left and the one above (`above`: the points
// of the row above, with their presence and reach; null on a band's first row). All of it is arithmetic
// on the row alone, in vector code; the joining itself is a walk along the row.
struct RowLinks {
    std::int64_t *here, *left, *up;
    double* reach;
};

ZEMB_LANE_LOOPS void link_row(const double* __restrict points, const double* __restrict above, int n,
                              const PointLimits* limits, const double* __restrict confidence,
                              unsigned char* __restrict refused, const unsigned char* __restrict also_refused,
                              double distance, double focal,
                              const std::int64_t* __restrict here_above, const double* __restrict reach_above,
                              std::int64_t* __restrict here, double* __restrict reach, std::int64_t* __restrict left,
                              std::int64_t* __restrict up) {
    if (limits) {
        const double weakest = limits->weakest, z_min = limits->z_min, z_max = limits->z_max;
        for (int u = 0; u < n; ++u) {
            const double z = points[3 * u + 2];
            const bool valid = z == z;
            const bool admitted =
                !(confidence[u] < weakest || z < z_min || z > z_max || refused[u] || (also_refused && also_refused[u]));
            refused[u] |= valid & !admitted;
            here[u] = valid & admitted;
        }
    } else {
        for (int u = 0; u < n; ++u) here[u] = points[3 * u + 2] == points[3 * u + 2];
    }
    for (int u = 0; u < n; ++u) reach[u] = reach2(distance, focal, points[3 * u + 2]);
    left[0] = 0;
    for (int u = 1; u < n; ++u)
        left[u] = here[u] & here[u - 1] & (apart2(points + 3 * (u - 1), points + 3 * u) <= reach[u - 1]);
    if (above) {
        for (int u = 0; u < n; ++u)
            up[u] = here[u] & here_above[u] & (apart2(above + 3 * u, points + 3 * u) <= reach_above[u]);
    } else {
        for (int u = 0; u < n; ++u) up[u] = 0;
    }
}

}  // namespace

SmallClusters::SmallClusters(PointGrid grid, double distance, double focal, int min_points, int* parents, int* members,
                             const PointLimits* limits, int rows_per_band)
    : grid_(grid),
      distance_(distance),
      focal_(focal),
      min_points_(min_points),
      parent_(parents),
      members_(members),
      limits_(limits),
      refused_(limits ? limits->refused : nullptr),  // a point the limits refuse counts as none from now on
      rows_per_band_(rows_per_band),
      bands_((grid.height + rows_per_band - 1) / rows_per_band),
      joins_(static_cast<std::size_t>(bands_)),
      meetings_(new std::atomic<int>[std::size_t(bands_)]()) {}

void SmallClusters::list_joins(int band) {
    const int w = grid_.width;
    std::vector<std::pair<int, int>>& list = joins_[std::size_t(band)];
    const std::size_t row = (std::size_t(band) * rows_per_band_ - 1) * w;
    for (std::size_t i = row; i < row + w; ++i) {
        if (!present(i) || !present(i + w) ||
            apart2(grid_.points + 3 * i, grid_.points + 3 * (i + w)) > reach2(distance_, focal_, grid_.points[3 * i + 2]))
            continue;
        const std::pair<int, int> join{parent_[i], parent_[i + w]};
        if (list.empty() || list.back() != join) list.push_back(join);
    }
}

void SmallClusters::band(int first_row, int end_row) {
    // Row by row, each pixel joining the clusters of its neighbours to the left and above: the band's
    // clusters, each with its point count at its first pixel, and every pixel's parent made that first
    // pixel.
    const int w = grid_.width;
    const double* points = grid_.points;
    const PointLimits* limits = limits_;
    unsigned char* refused = refused_;
    int* parent = parent_;
    int* members = members_;
    // Two rows' presence and reach (the row above and this one), and this row's joins.
    std::vector<std::int64_t> flags(5 * std::size_t(w));
    std::vector<double> reaches(2 * std::size_t(w));
    RowLinks above{flags.data(), nullptr, nullptr, reaches.data()};
    RowLinks row{above.here + w, above.here + 2 * w, above.here + 3 * w, reaches.data() + w};
    for (int v = first_row; v < end_row; ++v) {
        int left = -1;  // the cluster of the pixel to the left; -1 where it has no point
        const std::size_t first = std::size_t(v) * w;
        if (limits && limits->mark_row) limits->mark_row(v);
        link_row(points + 3 * first, v > first_row ? points + 3 * (first - w) : nullptr, w, limits,
                 limits ? limits->confidence + first : nullptr, refused ? refused + first : nullptr,
                 limits && limits->also_refused ? limits->also_refused + first : nullptr, distance_, focal_,
                 above.here, above.reach, row.here, row.reach, row.left, row.up);
        for (int u = 0; u < w; ++u) {
            const std::size_t i = first + u;
            members[i] = 0;
            int cluster = int(i);
            if (!row.here[u]) {
                parent[i] = cluster;
                left = -1;
                continue;
            }
            if (row.left[u]) cluster = left;
            // The pixel above is most often a child of the left one's cluster, a root still: then
            // finding its root would walk no farther and change nothing.
            if (row.up[u] && !(cluster == left && parent[i - w] == cluster)) {
                const int joined = find(parent, int(i - w));
                if (cluster == int(i)) {
                    cluster = joined;
                } else if (joined != cluster) {
                    const int low = std::min(joined, cluster), high = std::max(joined, cluster);
                    parent[high] = low;
                    members[low] += members[high];
                    cluster = low;
                }
            }
            parent[i] = cluster;
            ++members[cluster];
            left = cluster;
        }
        std::swap(above.here, row.here);
        std::swap(above.reach, row.reach);
    }
    for (std::size_t i = std::size_t(first_row) * w; i < std::size_t(end_row) * w; ++i)
        parent[i] = parent[parent[i]];  // the parent's parent is final already: it comes first
    // The second of two neighbouring bands to finish lists the clusters that join across the rows where
    // they meet: every pixel's parent is its band's root now, so the list needs no search.
    const int band = first_row / rows_per_band_;
    if (band > 0 && meetings_[band].fetch_add(1, std::memory_order_acq_rel) == 1) list_joins(band);
    if (band + 1 < bands_ && meetings_[band + 1].fetch_add(1, std::memory_order_acq_rel) == 1) list_joins(band + 1);
}

void SmallClusters::finish(const BandWork* then) {
    int* parent = parent_;
    int* members = members_;
    // The bands' clusters joined, their counts added up: a few joins for each cluster that crosses.
    for (int band = 1; band < bands_; ++band)
        for (const auto& [first, second] : joins_[std::size_t(band)]) {
            const int a = find(parent, first), b = find(parent, second);
            if (a == b) continue;
            parent[std::max(a, b)] = std::min(a, b);
            members[std::min(a, b)] += members[std::max(a, b)];
        }
    // Only reading the clusters now, so the bands share the work again; and the points only where they
    // go: a pixel without a point is a cluster of its own with no members.
    for_each_pixel_band(grid_.width, grid_.height, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            int root = parent[i];
            while (parent[root] != root) root = parent[root];
            if ((members[root] > 0 && members[root] < min_points_) || (refused_ && refused_[i])) grid_.drop(i);
        }
        if (then) (*then)(first, end);
    });
}

void drop_small_clusters(PointGrid grid, double distance, double focal, int min_points, int* parents, int* members,
                         const PointLimits* limits, const BandWork* then) {
    SmallClusters clusters(grid, distance, focal, min_points, parents, members, limits, band_rows(grid.height));
    for_each_band(grid.height, clusters.rows_per_band(), [&](int first_row, int end_row) { clusters.band(first_row, end_row); });
    clusters.finish(then);
}

}  // namespace zemb
