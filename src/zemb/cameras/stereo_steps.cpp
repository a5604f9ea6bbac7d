#include "cameras/stereo_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cameras/row_bands.h"
#include "cameras/stream_stores.h"
#include "world/lens.h"

namespace zemb {
namespace {

constexpr double kEdgeJump = 0.02;  // a depth edge: a neighbour this fraction of the depth away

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

// The pixels of a row beside an edge: a measured neighbour along the row, above or below jumps away, or
// the neighbours on its two sides jump apart (a pixel straddling the edge measures a blend between them).
// `above`, `here`, `below`: the rows' depths, contiguous, NaN where there is no row.
void edge_row(const double* above, const double* here, const double* below, int w, unsigned char* edge) {
    // Without branches on the outcome, which noise makes unpredictable.
    auto beside_edge = [&](int x, double left, double right) {
        const double z = here[x];
        return (z == z) & (jump(z, above[x]) | jump(z, below[x]) | jump(z, left) | jump(z, right) |
                           jump(left, right) | jump(above[x], below[x]));
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    edge[0] = beside_edge(0, nan, w > 1 ? here[1] : nan);
    for (int x = 1; x + 1 < w; ++x) edge[x] = beside_edge(x, here[x - 1], here[x + 1]);
    if (w > 1) edge[w - 1] = beside_edge(w - 1, here[w - 2], nan);
}

}  // namespace

void drop_edge_points(PointGrid grid, int band, int* scratch) {
    const int w = grid.width, h = grid.height;
    const std::size_t pixels = grid.size();
    // Two byte maps in the scratch: the pixels beside an edge, then those within reach of one.
    unsigned char* near = reinterpret_cast<unsigned char*>(scratch);
    unsigned char* grown = near + pixels;
    for_each_band(h, [&](int first_row, int end_row) {
        // The depths of the rows above, here and below, each read once from the points.
        std::vector<double> rows(3 * std::size_t(w));
        double* above = rows.data();
        double* here = above + w;
        double* below = here + w;
        auto load = [&](int y, double* z) {
            if (y < 0 || y >= h) return std::fill(z, z + w, std::numeric_limits<double>::quiet_NaN());
            const double* p = grid.points + std::size_t(y) * w * 3 + 2;
            for (int x = 0; x < w; ++x) z[x] = p[3 * x];
        };
        load(first_row - 1, above);
        load(first_row, here);
        for (int y = first_row; y < end_row; ++y) {
            load(y + 1, below);
            edge_row(above, here, below, w, near + std::size_t(y) * w);
            std::swap(above, here);
            std::swap(here, below);
        }
    });
    // The pixels fewer than `band` steps along rows and columns from one beside an edge: grown one step
    // at a time.
    for (int step = 1; step < band; ++step) {
        for_each_band(h, [&](int first_row, int end_row) {
            for (int y = first_row; y < end_row; ++y) {
                const unsigned char* row = near + std::size_t(y) * w;
                const unsigned char* up = y > 0 ? row - w : row;
                const unsigned char* down = y + 1 < h ? row + w : row;
                unsigned char* out = grown + std::size_t(y) * w;
                out[0] = row[0] | up[0] | down[0] | (w > 1 ? row[1] : 0);
                for (int x = 1; x + 1 < w; ++x) out[x] = row[x] | up[x] | down[x] | row[x - 1] | row[x + 1];
                if (w > 1) out[w - 1] = row[w - 1] | up[w - 1] | down[w - 1] | row[w - 2];
            }
        });
        std::swap(near, grown);
    }
    for_each_pixel_band(w, h, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (near[i]) grid.drop(i);
    });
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
