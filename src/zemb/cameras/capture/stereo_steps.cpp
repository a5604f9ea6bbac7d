#include "cameras/capture/stereo_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cameras/capture/row_bands.h"
#include "cameras/core/stream_stores.h"
#include "world/lens/lens.h"
#include "world/render/lane_code.h"

namespace zemb {
namespace {

constexpr double kEdgeJump = 0.005;  // a depth edge: a neighbour this fraction of the depth away

}  // namespace

void fill_holes(PointGrid grid, double* confidence, const double* points_alone, const double* confidence_alone) {
    for_each_pixel_band(grid.width, grid.height, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            if (grid.valid(i) || std::isnan(points_alone[3 * i + 2])) continue;
            std::memcpy(grid.points + 3 * i, points_alone + 3 * i, 3 * sizeof(double));
            confidence[i] = confidence_alone[i];
        }
    });
}

namespace {

// Whether two depths are apart by a depth edge; false when either is NaN.
inline bool jump(double a, double b) { return std::abs(a - b) > kEdgeJump * std::min(a, b); }

// Whether pixel `at` of a line of `n` depths (`z(k)` for k in 0..n-1) lies in a run of at most `band`
// points that jumps away from the line on both of its ends: a blend of two surfaces, standing apart
// from both. A gap or the line's end beside the run means it does not stand apart there.
template <class Depth>
bool in_flying_run(const Depth& z, int at, int n, int band) {
    if (!(z(at) == z(at))) return false;
    int first = at, last = at;
    while (first > 0 && at - first < band && !jump(z(first - 1), z(first))) {
        if (!(z(first - 1) == z(first - 1))) return false;
        --first;
    }
    if (first == 0 || !jump(z(first - 1), z(first))) return false;
    while (last + 1 < n && last - first + 1 < band && !jump(z(last), z(last + 1))) {
        if (!(z(last + 1) == z(last + 1))) return false;
        ++last;
    }
    return last + 1 < n && jump(z(last), z(last + 1));
}

}  // namespace

namespace {

// Edges between neighbours along a line of depths: out[x] = jump(a[x], b[x]) for x < n.
ZEMB_LANE_LOOPS void edges_between(const double* __restrict a, const double* __restrict b, int n,
                                   unsigned char* __restrict out) {
    for (int x = 0; x < n; ++x) out[x] = jump(a[x], b[x]);
}

// OR-s `from` into `into`, n flags.
ZEMB_LANE_LOOPS void merge_flags(const unsigned char* __restrict from, int n, unsigned char* __restrict into) {
    for (int x = 0; x < n; ++x) into[x] |= from[x];
}

}  // namespace

void mark_edge_rows(PointGrid grid, int band, int first_row, int end_row, unsigned char* flying) {
    // A few rows at a time, so that the rows copied apart stay few (and in the cache) on long bands.
    constexpr int kRowsAtOnce = 8;
    if (end_row - first_row > kRowsAtOnce) {
        for (int first = first_row; first < end_row; first += kRowsAtOnce)
            mark_edge_rows(grid, band, first, std::min(end_row, first + kRowsAtOnce),
                           flying + std::size_t(first - first_row) * grid.width);
        return;
    }
    const int w = grid.width, h = grid.height;
    const double* points = grid.points;
    auto depth = [points, w](int x, int row) { return points[3 * (std::size_t(row) * w + x) + 2]; };
    // A run stands apart only between an edge within band + 1 pixels before it and one within band
    // after it, along its row or its column. The depths of the rows the band's runs reach are copied
    // apart first, the edges between rows found once for each pair of them, and the edges found for
    // whole rows at once (vector code); the runs are looked for only where edges lie near on both sides.
    const int r0 = std::max(0, first_row - band - 1), r1 = std::min(h, end_row + band);
    const std::size_t rows = std::size_t(r1 - r0);
    thread_local std::vector<double> depths;
    thread_local std::vector<unsigned char> flags;
    depths.resize(rows * w);
    flags.resize((rows + 3) * w);
    double* const z = depths.data();
    for (int r = r0; r < r1; ++r)
        for (int x = 0; x < w; ++x) z[std::size_t(r - r0) * w + x] = depth(x, r);
    // Row k's edges with row k + 1, for k from r0 to r1 - 2.
    unsigned char* const down = flags.data();
    for (int k = r0; k + 1 < r1; ++k)
        edges_between(z + std::size_t(k - r0) * w, z + std::size_t(k + 1 - r0) * w, w, down + std::size_t(k - r0) * w);
    unsigned char* const across = down + rows * w;
    unsigned char* const before = across + w;
    unsigned char* const after = before + w;
    for (int y = first_row; y < end_row; ++y) {
        const double* line = z + std::size_t(y - r0) * w;
        unsigned char* const out = flying + std::size_t(y - first_row) * w;
        across[w - 1] = 0;
        edges_between(line, line + 1, w - 1, across);
        std::fill(before, before + 2 * std::size_t(w), 0);
        for (int d = 0; d <= band; ++d)
            if (d + 1 < w) merge_flags(across, w - 1 - d, before + d + 1);
        for (int d = 0; d < band; ++d)
            if (d < w) merge_flags(across + d, w - d, after);
        for (int x = 0; x < w; ++x) out[x] = before[x] & after[x];
        // Along the columns: edges between rows k and k + 1, k from y - band - 1 to y - 1 and from y to
        // y + band - 1.
        std::fill(before, before + 2 * std::size_t(w), 0);
        for (int k = std::max(0, y - band - 1); k < std::min(h - 1, y + band); ++k)
            merge_flags(down + std::size_t(k - r0) * w, w, k < y ? before : after);
        for (int x = 0; x < w; ++x) out[x] |= before[x] & after[x];
        for (int x = 0; x < w; ++x)
            if (out[x])
                out[x] = in_flying_run([&](int k) { return depth(k, y); }, x, w, band) ||
                         in_flying_run([&](int k) { return depth(x, k); }, y, h, band);
    }
}

PartnerView::PartnerView(const CameraModel& partner, const Eigen::Matrix4d& to_partner)
    : partner_(partner), rotation_(to_partner.topLeftCorner<3, 3>()), shift_(to_partner.topRightCorner<3, 1>()) {}

void PartnerView::see(const PointGrid& grid, std::size_t first, std::size_t end, double* out) const {
    // In runs of points taken apart by coordinate, so that the projection runs as vector code. The map
    // is only written: past the cache where its pairs are aligned.
    constexpr std::size_t kRun = 256;
    alignas(64) double x[kRun], y[kRun], z[kRun], u[kRun], v[kRun];
    const bool stream = aligned16(out);
    for (std::size_t start = first; start < end; start += kRun) {
        const int n = int(std::min(kRun, end - start));
        const double* p = grid.points + 3 * start;
        for (int i = 0; i < n; ++i) {
            x[i] = p[3 * i];
            y[i] = p[3 * i + 1];
            z[i] = p[3 * i + 2];
        }
        project_lanes(partner_, rotation_, shift_, x, y, z, n, u, v);
        double* to = out + 2 * start;
        if (stream) {
            for (int i = 0; i < n; ++i) stream_pair(to + 2 * i, u[i], v[i]);
        } else {
            for (int i = 0; i < n; ++i) {
                to[2 * i] = u[i];
                to[2 * i + 1] = v[i];
            }
        }
    }
    if (stream) stream_fence();
}

}  // namespace zemb
