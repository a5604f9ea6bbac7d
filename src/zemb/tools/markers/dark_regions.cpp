#include "tools/markers/dark_regions.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include <Eigen/Eigenvalues>

namespace zemb {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The local threshold is taken per block of kBlock x kBlock pixels from the mean over the blocks around
// it, so that shading across the image does not move it. A block row of pixels is one SSE2 register.
constexpr int kBlock = 16;
constexpr int kMeanReach = 3;  // blocks on each side of a block's own

// A run of dark pixels in one row, [begin, end), and its link towards the root of its region.
struct Run {
    int row, begin, end;
    int parent;
};

int find_root(std::vector<Run>& runs, int i) {
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;
        i = runs[i].parent;
    }
    return i;
}

// Per block, the grey level below which a pixel counts as dark (0: none does). The block sums come from
// SSE2 sums of absolute differences against zero, 16 pixels at a time; the means over the blocks around
// each one from a summed-area table of the blocks.
std::vector<std::uint8_t> block_thresholds(const GreyImage& image, int blocks_x, int blocks_y) {
    const int width = image.width, height = image.height, full_blocks = width / kBlock;
    // sums[(by + 1) * (blocks_x + 1) + bx + 1]: the sum over blocks [0, bx] x [0, by].
    const std::size_t stride = std::size_t(blocks_x) + 1;
    std::vector<std::uint64_t> sums(stride * (std::size_t(blocks_y) + 1), 0);
    // Per block of the band: the two 64-bit halves of its SSE2 sums, then the sum of a narrower last block.
    std::vector<std::uint64_t> band(static_cast<std::size_t>(2 * blocks_x));
    for (int by = 0; by < blocks_y; ++by) {
        std::fill(band.begin(), band.end(), 0);
        for (int y = by * kBlock; y < std::min(height, (by + 1) * kBlock); ++y) {
            const std::uint8_t* row = image.row(y);
            for (int bx = 0; bx < full_blocks; ++bx) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + bx * kBlock));
                __m128i* sum = reinterpret_cast<__m128i*>(band.data() + 2 * bx);
                _mm_storeu_si128(sum, _mm_add_epi64(_mm_loadu_si128(sum), _mm_sad_epu8(v, _mm_setzero_si128())));
            }
            for (int x = full_blocks * kBlock; x < width; ++x) band[2 * full_blocks] += row[x];
        }
        std::uint64_t along = 0;
        for (int bx = 0; bx < blocks_x; ++bx) {
            along += band[2 * bx] + band[2 * bx + 1];
            sums[(by + 1) * stride + bx + 1] = sums[by * stride + bx + 1] + along;
        }
    }
    std::vector<std::uint8_t> thresholds(std::size_t(blocks_x) * blocks_y);
    for (int by = 0; by < blocks_y; ++by)
        for (int bx = 0; bx < blocks_x; ++bx) {
            const int i0 = std::max(0, bx - kMeanReach), i1 = std::min(blocks_x, bx + kMeanReach + 1);
            const int j0 = std::max(0, by - kMeanReach), j1 = std::min(blocks_y, by + kMeanReach + 1);
            const std::uint64_t sum = sums[j1 * stride + i1] - sums[j0 * stride + i1] - sums[j1 * stride + i0] +
                                      sums[j0 * stride + i0];
            const std::uint64_t count = std::uint64_t(std::min(width, i1 * kBlock) - i0 * kBlock) *
                                        std::uint64_t(std::min(height, j1 * kBlock) - j0 * kBlock);
            const double mean = double(sum) / double(count);
            const int limit = int(std::min(mean * kDarkPercent / 100.0, mean - kDarkMargin));
            thresholds[std::size_t(by) * blocks_x + bx] = std::uint8_t(std::clamp(limit, 0, 255));
        }
    return thresholds;
}

// Bit i: pixel x0 + i (of the `count`, at most 64, from x0) lies below its limit, limits[x0 + i].
std::uint64_t dark_bits(const std::uint8_t* row, const std::uint8_t* limits, int x0, int count) {
    std::uint64_t bits = 0;
    int i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        // Unsigned v < limit exactly where limit - v, saturated at 0, is not 0.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x0 + i));
        const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limits + x0 + i));
        const __m128i light = _mm_cmpeq_epi8(_mm_subs_epu8(limit, v), _mm_setzero_si128());
        bits |= std::uint64_t(~_mm_movemask_epi8(light) & 0xFFFF) << i;
    }
    for (; i < count; ++i) bits |= std::uint64_t(row[x0 + i] < limits[x0 + i]) << i;
    return bits;
}

// The dark runs of every row, joined into regions: a run belongs with the runs of the row above that it
// touches, diagonals included. Runs of a row are ordered, so those of the row above are walked once.
std::vector<Run> linked_runs(const GreyImage& image) {
    const int blocks_x = (image.width + kBlock - 1) / kBlock, blocks_y = (image.height + kBlock - 1) / kBlock;
    const std::vector<std::uint8_t> thresholds = block_thresholds(image, blocks_x, blocks_y);
    std::vector<std::uint8_t> limits(static_cast<std::size_t>(image.width));  // per pixel of the current band of blocks
    std::vector<Run> runs;
    runs.reserve(std::size_t(image.height) * 4);
    std::size_t above_begin = 0, above_end = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        if (y % kBlock == 0)
            for (int x = 0; x < image.width; ++x) limits[x] = thresholds[std::size_t(y / kBlock) * blocks_x + x / kBlock];
        const std::size_t row_begin = runs.size();
        std::size_t above = above_begin;  // the first run above that may touch a run still to come
        auto close_run = [&](int begin, int end) {
            const int index = int(runs.size());
            runs.push_back({y, begin, end, index});
            while (above < above_end && runs[above].end < begin) ++above;
            for (std::size_t p = above; p < above_end && runs[p].begin <= end; ++p) {
                const int a = find_root(runs, int(p)), b = find_root(runs, index);
                if (a != b) runs[std::max(a, b)].parent = std::min(a, b);
            }
        };
        bool in_run = false;
        int begin = 0;
        // Words of 64 pixels; most words of an image are all light, and are passed over with one test.
        for (int x0 = 0; x0 < image.width; x0 += 4 * kBlock) {
            const int count = std::min(4 * kBlock, image.width - x0);
            const std::uint64_t dark = dark_bits(row, limits.data(), x0, count);
            const std::uint64_t all = count == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
            // Each change between light and dark within the word begins or ends a run.
            for (int at = 0;;) {
                const std::uint64_t changes = (in_run ? ~dark : dark) & all & (~std::uint64_t(0) << at);
                if (!changes) break;
                at = __builtin_ctzll(changes);
                if (in_run) close_run(begin, x0 + at);
                else begin = x0 + at;
                in_run = !in_run;
            }
        }
        if (in_run) close_run(begin, image.width);
        above_begin = row_begin;
        above_end = runs.size();
    }
    return runs;
}

}  // namespace

Eigen::Matrix2d DarkRegion::covariance() const {
    const Eigen::Vector2d c = centroid();
    Eigen::Matrix2d covariance;
    covariance << xx / area - c.x() * c.x(), xy / area - c.x() * c.y(), xy / area - c.x() * c.y(),
        yy / area - c.y() * c.y();
    return covariance + Eigen::Matrix2d::Identity() / 12;
}

bool DarkRegion::looks_like_ellipse(int min_area) const {
    if (area < min_area || touches_border) return false;
    const Eigen::Matrix2d c = covariance();
    const double det = c.determinant();
    if (det <= 0) return false;
    const double filled = area / (4 * kPi * std::sqrt(det));
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eigen(c);
    const double elongation = eigen.eigenvalues()(1) / std::max(eigen.eigenvalues()(0), 1e-9);
    return filled > 0.8 && filled < 1.2 && elongation < 25.0;
}

std::vector<DarkRegion> dark_regions(const GreyImage& image) {
    std::vector<Run> runs = linked_runs(image);
    std::vector<int> region_of(runs.size(), -1);
    std::vector<DarkRegion> regions;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int root = find_root(runs, int(i));
        if (region_of[root] < 0) {
            region_of[root] = int(regions.size());
            regions.emplace_back();
        }
        DarkRegion& m = regions[region_of[root]];
        const Run& r = runs[i];
        const double n = r.end - r.begin;
        // Sums of x and x^2 over the run's pixels in closed form.
        const double sx = (double(r.begin) + r.end - 1) * n / 2;
        auto squares_to = [](double k) { return k * (k + 1) * (2 * k + 1) / 6; };  // 0^2 + ... + k^2
        const double sxx = squares_to(r.end - 1) - (r.begin > 0 ? squares_to(r.begin - 1) : 0.0);
        m.area += n;
        m.x += sx;
        m.y += n * r.row;
        m.xx += sxx;
        m.xy += sx * r.row;
        m.yy += n * double(r.row) * r.row;
        if (r.begin == 0 || r.end == image.width || r.row == 0 || r.row == image.height - 1) m.touches_border = true;
    }
    return regions;
}

}  // namespace zemb
