#include "cameras/capture/point_filters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "cameras/capture/row_bands.h"
#include "world/render/lane_code.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Eigen::Map<Eigen::Vector3d> point(const PointGrid& g, std::size_t i) { return Eigen::Map<Eigen::Vector3d>(g.points + 3 * i); }

void pixel_bands(const PointGrid& g, const BandWork& work) {
    for_each_pixel_band(g.width, g.height, work);
}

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

void PointGrid::drop(std::size_t i) { points[3 * i] = points[3 * i + 1] = points[3 * i + 2] = kNaN; }

void drop_weak_points(PointGrid g, const PointLimits& limits) {
    pixel_bands(g, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (g.valid(i) && !limits.admit(i, g.points[3 * i + 2])) g.drop(i);
    });
}

void drop_depth_outliers(PointGrid g, int radius, double max_deviation, int* outlier) {
    for_each_band(g.height, [&](int first_row, int end_row) {
        std::vector<double> window;
        window.reserve(std::size_t(2 * radius + 1) * (2 * radius + 1));
        for (int v = first_row; v < end_row; ++v)
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                outlier[i] = 0;
                if (!g.valid(i)) continue;
                window.clear();
                for (int dv = -radius; dv <= radius; ++dv)
                    for (int du = -radius; du <= radius; ++du) {
                        const int x = u + du, y = v + dv;
                        if (x < 0 || y < 0 || x >= g.width || y >= g.height) continue;
                        const std::size_t j = std::size_t(y) * g.width + x;
                        if (g.valid(j)) window.push_back(g.points[3 * j + 2]);
                    }
                std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
                outlier[i] = std::fabs(g.points[3 * i + 2] - window[window.size() / 2]) > max_deviation;
            }
    });
    pixel_bands(g, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (outlier[i]) g.drop(i);
    });
}

void drop_small_clusters(PointGrid g, double distance, double focal, int min_points, int* parent, int* members,
                         const PointLimits* limits, const BandWork* then) {
    const int w = g.width;
    // A point the limits refuse counts as none from the first pass on, and goes on the last.
    unsigned char* refused = limits ? limits->refused : nullptr;
    auto present = [&g, refused](std::size_t i) { return g.valid(i) && !(refused && refused[i]); };
    // Each band alone, row by row, each pixel joining the clusters of its neighbours to the left and
    // above: its clusters, each with its point count at its first pixel, and every pixel's parent made
    // that first pixel. The points are only read.
    const int rows_per_band = band_rows(g.height);
    const int bands = (g.height + rows_per_band - 1) / rows_per_band;
    // For each band but the first: the pairs of band roots that join across its first row and the last
    // of the band above, and how many of the two bands are done.
    std::vector<std::vector<std::pair<int, int>>> joins(static_cast<std::size_t>(bands));
    std::unique_ptr<std::atomic<int>[]> meetings(new std::atomic<int>[std::size_t(bands)]());
    auto list_joins = [&](int band) {
        std::vector<std::pair<int, int>>& list = joins[std::size_t(band)];
        const std::size_t row = (std::size_t(band) * rows_per_band - 1) * w;
        for (std::size_t i = row; i < row + w; ++i) {
            if (!present(i) || !present(i + w) ||
                apart2(g.points + 3 * i, g.points + 3 * (i + w)) > reach2(distance, focal, g.points[3 * i + 2]))
                continue;
            const std::pair<int, int> join{parent[i], parent[i + w]};
            if (list.empty() || list.back() != join) list.push_back(join);
        }
    };
    for_each_band(g.height, rows_per_band, [&, points = g.points](int first_row, int end_row) {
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
                     limits && limits->also_refused ? limits->also_refused + first : nullptr, distance, focal,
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
        // The second of two neighbouring bands to finish lists the clusters that join across the rows
        // where they meet: every pixel's parent is its band's root now, so the list needs no search.
        const int band = first_row / rows_per_band;
        if (band > 0 && meetings[band].fetch_add(1, std::memory_order_acq_rel) == 1) list_joins(band);
        if (band + 1 < bands && meetings[band + 1].fetch_add(1, std::memory_order_acq_rel) == 1) list_joins(band + 1);
    });
    // The bands' clusters joined, their counts added up: a few joins for each cluster that crosses.
    for (int band = 1; band < bands; ++band)
        for (const auto& [first, second] : joins[band]) {
            const int a = find(parent, first), b = find(parent, second);
            if (a == b) continue;
            parent[std::max(a, b)] = std::min(a, b);
            members[std::min(a, b)] += members[std::max(a, b)];
        }
    // Only reading the clusters now, so the bands share the work again; and the points only where they
    // go: a pixel without a point is a cluster of its own with no members.
    pixel_bands(g, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            int root = parent[i];
            while (parent[root] != root) root = parent[root];
            if ((members[root] > 0 && members[root] < min_points) || (refused && refused[i])) g.drop(i);
        }
        if (then) (*then)(first, end);
    });
}

void bilateral_depth(PointGrid g, int radius, double space_sigma, double depth_sigma, double* z_out) {
    const double space = -0.5 / (space_sigma * space_sigma);
    for_each_band(g.height, [&](int first_row, int end_row) {
        for (int v = first_row; v < end_row; ++v)
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                if (!g.valid(i)) continue;
                const double z = g.points[3 * i + 2];
                const double sigma = depth_sigma > 0 ? depth_sigma : 0.2 * (z / 500) * (z / 500);
                const double depth = -0.5 / (sigma * sigma);
                double sum = 0, weights = 0;
                for (int dv = -radius; dv <= radius; ++dv)
                    for (int du = -radius; du <= radius; ++du) {
                        const int x = u + du, y = v + dv;
                        if (x < 0 || y < 0 || x >= g.width || y >= g.height) continue;
                        const std::size_t j = std::size_t(y) * g.width + x;
                        if (!g.valid(j)) continue;
                        const double dz = g.points[3 * j + 2] - z;
                        const double w = std::exp(space * (du * du + dv * dv) + depth * dz * dz);
                        sum += w * g.points[3 * j + 2];
                        weights += w;
                    }
                z_out[i] = sum / weights;
            }
    });
    pixel_bands(g, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (g.valid(i)) point(g, i) *= z_out[i] / g.points[3 * i + 2];
    });
}

void downsample(PointGrid g, double cell) {
    struct Cube {
        std::size_t first;
        Eigen::Vector3d sum;
        int count;
    };
    std::unordered_map<std::uint64_t, Cube> cubes;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (!g.valid(i)) continue;
        const Eigen::Vector3d p = point(g, i);
        // 21 bits per axis: cubes of a millimetre reach a kilometre each way.
        std::uint64_t key = 0;
        for (int a = 0; a < 3; ++a)
            key = (key << 21) | (std::uint64_t(std::int64_t(std::floor(p[a] / cell)) + (1 << 20)) & 0x1FFFFF);
        auto [it, added] = cubes.try_emplace(key, Cube{i, Eigen::Vector3d::Zero(), 0});
        it->second.sum += p;
        ++it->second.count;
        if (!added) g.drop(i);
    }
    for (const auto& entry : cubes) point(g, entry.second.first) = entry.second.sum / entry.second.count;
}

void estimate_normals(PointGrid g, int radius, double* normals) {
    auto at = [&](int u, int v, Eigen::Vector3d& out) {
        if (u < 0 || v < 0 || u >= g.width || v >= g.height) return false;
        const std::size_t j = std::size_t(v) * g.width + u;
        if (!g.valid(j)) return false;
        out = point(g, j);
        return true;
    };
    for_each_band(g.height, [&](int first_row, int end_row) {
        for (int v = first_row; v < end_row; ++v)
            for (int u = 0; u < g.width; ++u) {
                const std::size_t i = std::size_t(v) * g.width + u;
                Eigen::Map<Eigen::Vector3d> n(normals + 3 * i);
                n.setConstant(kNaN);
                if (!g.valid(i)) continue;
                const Eigen::Vector3d p = point(g, i);
                // Tangents from the farthest measured neighbours within the radius on each axis.
                Eigen::Vector3d a, b, tangent[2];
                bool found[2] = {false, false};
                for (int axis = 0; axis < 2; ++axis)
                    for (int r = radius; r >= 1 && !found[axis]; --r) {
                        const int du = axis == 0 ? r : 0, dv = axis == 1 ? r : 0;
                        const bool ahead = at(u + du, v + dv, a), behind = at(u - du, v - dv, b);
                        if (ahead && behind) tangent[axis] = a - b;
                        else if (ahead) tangent[axis] = a - p;
                        else if (behind) tangent[axis] = p - b;
                        else continue;
                        found[axis] = true;
                    }
                if (!found[0] || !found[1]) continue;
                Eigen::Vector3d normal = tangent[0].cross(tangent[1]);
                if (normal.norm() == 0) continue;
                normal.normalize();
                if (normal.dot(p) > 0) normal = -normal;  // facing the camera at the origin
                n = normal;
            }
    });
}

}  // namespace zemb
