#include "tools/marker_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <tuple>

#include <Eigen/Dense>

namespace zemb {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The local threshold is taken per block of kBlock x kBlock pixels from the mean over the blocks around
// it, so that shading across the image does not move it.
constexpr int kBlock = 16;
constexpr int kMeanReach = 3;  // blocks on each side of a block's own

// Dark: below this fraction of the local mean, and below it by some grey levels, so that noise in dark
// shadows finds nothing.
constexpr int kDarkPercent = 70;
constexpr int kDarkMargin = 12;

// A pixel run of dark pixels in one row and the blob it belongs to.
struct Run {
    int row, begin, end;  // [begin, end)
    int parent;
};

struct Moments {
    double area = 0, x = 0, y = 0, xx = 0, xy = 0, yy = 0;
    int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
    bool touches_border = false;
};

int find_root(std::vector<Run>& runs, int i) {
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;
        i = runs[i].parent;
    }
    return i;
}

// Per block, the grey level below which a pixel counts as dark.
std::vector<int> block_thresholds(const GreyImage& image, int blocks_x, int blocks_y) {
    std::vector<std::uint32_t> sums(std::size_t(blocks_x) * blocks_y, 0);
    std::vector<std::uint32_t> counts(sums.size(), 0);
    std::vector<std::uint32_t> row_sums(blocks_x);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels + std::size_t(y) * image.width;
        const int by = y / kBlock;
        for (int bx = 0; bx < blocks_x; ++bx) {
            const int x0 = bx * kBlock, x1 = std::min(image.width, x0 + kBlock);
            std::uint32_t s = 0;
            for (int x = x0; x < x1; ++x) s += row[x];
            sums[std::size_t(by) * blocks_x + bx] += s;
            counts[std::size_t(by) * blocks_x + bx] += std::uint32_t(x1 - x0);
        }
    }
    std::vector<int> thresholds(sums.size());
    for (int by = 0; by < blocks_y; ++by)
        for (int bx = 0; bx < blocks_x; ++bx) {
            std::uint64_t s = 0, n = 0;
            for (int j = std::max(0, by - kMeanReach); j <= std::min(blocks_y - 1, by + kMeanReach); ++j)
                for (int i = std::max(0, bx - kMeanReach); i <= std::min(blocks_x - 1, bx + kMeanReach); ++i) {
                    s += sums[std::size_t(j) * blocks_x + i];
                    n += counts[std::size_t(j) * blocks_x + i];
                }
            const double mean = double(s) / double(n);
            thresholds[std::size_t(by) * blocks_x + bx] =
                int(std::min(mean * kDarkPercent / 100.0, mean - kDarkMargin));
        }
    return thresholds;
}

// Connected dark regions (8-connected), as moments of their pixels.
std::vector<Moments> dark_regions(const GreyImage& image) {
    const int blocks_x = (image.width + kBlock - 1) / kBlock, blocks_y = (image.height + kBlock - 1) / kBlock;
    const std::vector<int> thresholds = block_thresholds(image, blocks_x, blocks_y);
    std::vector<Run> runs;
    std::size_t previous_begin = 0, previous_end = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels + std::size_t(y) * image.width;
        const int* limits = thresholds.data() + std::size_t(y / kBlock) * blocks_x;
        const std::size_t row_begin = runs.size();
        // A run ends where a pixel is no longer dark; it is joined to the runs of the row above that touch
        // it, diagonals included.
        auto close_run = [&](int begin, int end) {
            const int index = int(runs.size());
            runs.push_back({y, begin, end, index});
            for (std::size_t p = previous_begin; p < previous_end; ++p) {
                if (runs[p].end < begin || runs[p].begin > end) continue;
                const int a = find_root(runs, int(p)), b = find_root(runs, index);
                if (a != b) runs[std::max(a, b)].parent = std::min(a, b);
            }
        };
        bool in_run = false;
        int begin = 0, x = 0;
        for (int bx = 0; bx < blocks_x; ++bx) {
            const int limit = limits[bx], end = std::min(image.width, (bx + 1) * kBlock);
            // Most of an image is light: a block's row without a dark pixel is passed over after one
            // minimum, which the compiler vectorises.
            if (!in_run) {
                std::uint8_t lowest = 255;
                for (int i = x; i < end; ++i) lowest = std::min(lowest, row[i]);
                if (int(lowest) >= limit) {
                    x = end;
                    continue;
                }
            }
            for (; x < end; ++x) {
                const bool dark = int(row[x]) < limit;
                if (dark == in_run) continue;
                if (dark) begin = x;
                else close_run(begin, x);
                in_run = dark;
            }
        }
        if (in_run) close_run(begin, image.width);
        previous_begin = row_begin;
        previous_end = runs.size();
    }
    std::vector<int> region_of(runs.size(), -1);
    std::vector<Moments> regions;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int root = find_root(runs, int(i));
        if (region_of[root] < 0) {
            region_of[root] = int(regions.size());
            regions.emplace_back();
        }
        Moments& m = regions[region_of[root]];
        const Run& r = runs[i];
        const double n = r.end - r.begin;
        // Sums of x and x^2 over the run's pixels in closed form.
        const double sx = (double(r.begin) + r.end - 1) * n / 2;
        const double sxx = [&] {
            auto s2 = [](double k) { return k * (k + 1) * (2 * k + 1) / 6; };  // sum of squares 0..k
            return s2(r.end - 1) - (r.begin > 0 ? s2(r.begin - 1) : 0.0);
        }();
        m.area += n;
        m.x += sx;
        m.y += n * r.row;
        m.xx += sxx;
        m.xy += sx * r.row;
        m.yy += n * double(r.row) * r.row;
        m.min_x = std::min(m.min_x, r.begin);
        m.max_x = std::max(m.max_x, r.end - 1);
        m.min_y = std::min(m.min_y, r.row);
        m.max_y = std::max(m.max_y, r.row);
        if (r.begin == 0 || r.end == image.width || r.row == 0 || r.row == image.height - 1) m.touches_border = true;
    }
    return regions;
}

double sample(const GreyImage& image, double x, double y) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= image.width || y0 + 1 >= image.height) return -1;
    const double fx = x - x0, fy = y - y0;
    const std::uint8_t* p = image.pixels + std::size_t(y0) * image.width + x0;
    return (1 - fy) * ((1 - fx) * p[0] + fx * p[1]) + fy * ((1 - fx) * p[image.width] + fx * p[image.width + 1]);
}

// The symmetric square root of a positive definite 2 x 2 matrix.
Eigen::Matrix2d symmetric_sqrt(const Eigen::Matrix2d& m) {
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eigen(m);
    const Eigen::Vector2d values = eigen.eigenvalues().cwiseMax(0.0).cwiseSqrt();
    return eigen.eigenvectors() * values.asDiagonal() * eigen.eigenvectors().transpose();
}

// The ellipse of a uniform filled region with these second moments: semi-axes twice their square roots.
Eigen::Matrix2d ellipse_of(const Eigen::Matrix2d& covariance) { return 2.0 * symmetric_sqrt(covariance); }

// Refines a blob from grey levels. The light level is fitted as a plane a + b x + c y to the ring of
// pixels between `light_from` and `light_to` dot radii, so that uneven lighting across the marker does
// not pull the centre towards its darker side; the dark level is the dot middle's mean. Centre and shape
// then come from the moments of the darkness 1 - grey / light over every pixel within `reach` dot radii:
// light pixels weigh nothing on average, so the reach cuts no part of the dot off and needs no
// precision. False when the blob has no contrast.
bool refine(const GreyImage& image, Blob& blob, double light_from, double light_to, double reach) {
    for (int iteration = 0; iteration < 4; ++iteration) {
        const Eigen::Matrix2d inverse = blob.shape.inverse();
        const Eigen::Vector2d half = Eigen::Vector2d(blob.shape.row(0).norm(), blob.shape.row(1).norm()) *
                                     std::max(reach, light_to);
        const int x0 = int(std::floor(blob.centre.x() - half.x())), x1 = int(std::ceil(blob.centre.x() + half.x()));
        const int y0 = int(std::floor(blob.centre.y() - half.y())), y1 = int(std::ceil(blob.centre.y() + half.y()));
        if (x0 < 0 || y0 < 0 || x1 >= image.width || y1 >= image.height) return false;
        // The squared dot radius of offset (dx, dy) is the quadratic form of (A A^T)^-1.
        const Eigen::Matrix2d form = inverse.transpose() * inverse;
        const double fxx = form(0, 0), fxy = 2 * form(0, 1), fyy = form(1, 1);
        const double cx = blob.centre.x(), cy = blob.centre.y();
        const double from2 = light_from * light_from, to2 = light_to * light_to, reach2 = reach * reach;
        Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
        Eigen::Vector3d right = Eigen::Vector3d::Zero();
        double dark = 0;
        int dark_n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cx, dy = y - cy;
                const double rho2 = fxx * dx * dx + fxy * dx * dy + fyy * dy * dy;
                if (rho2 >= from2 && rho2 <= to2) {
                    const Eigen::Vector3d row(1, dx, dy);
                    normal += row * row.transpose();
                    right += row * double(image.at(x, y));
                } else if (rho2 <= 0.25) {
                    dark += image.at(x, y), ++dark_n;
                }
            }
        if (normal(0, 0) < 6 || dark_n == 0 || std::abs(normal.determinant()) < 1e-9) return false;
        const Eigen::Vector3d light = normal.ldlt().solve(right);
        blob.light = light(0);
        blob.dark = dark / dark_n;
        if (blob.light - blob.dark < 2 * kDarkMargin) return false;
        double w = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cx, dy = y - cy;
                if (fxx * dx * dx + fxy * dx * dy + fyy * dy * dy > reach2) continue;
                const double level = light(0) + light(1) * dx + light(2) * dy;
                const double weight = level > 0 ? 1.0 - image.at(x, y) / level : 0.0;
                w += weight;
                sx += weight * dx, sy += weight * dy;
                sxx += weight * dx * dx, sxy += weight * dx * dy, syy += weight * dy * dy;
            }
        const Eigen::Vector2d first(sx, sy);
        Eigen::Matrix2d second;
        second << sxx, sxy, sxy, syy;
        if (w <= 0) return false;
        const Eigen::Vector2d shift = first / w;
        const Eigen::Matrix2d covariance = second / w - shift * shift.transpose();
        if (covariance.determinant() <= 0) return false;
        blob.centre += shift;
        blob.shape = ellipse_of(covariance);
        if (shift.squaredNorm() < 1e-8) break;  // settled: another round changes nothing measurable
    }
    return true;
}

// The second central moments of a region's area. Pixels are squares: each adds 1/12 of a pixel squared
// to the moments of its centre along each axis.
Eigen::Matrix2d covariance_of(const Moments& m) {
    const double cx = m.x / m.area, cy = m.y / m.area;
    Eigen::Matrix2d covariance;
    covariance << m.xx / m.area - cx * cx, m.xy / m.area - cx * cy, m.xy / m.area - cx * cy, m.yy / m.area - cy * cy;
    return covariance + Eigen::Matrix2d::Identity() / 12;
}

bool looks_like_ellipse(const Moments& m, int min_area) {
    if (m.area < min_area || m.touches_border) return false;
    const Eigen::Matrix2d covariance = covariance_of(m);
    const double det = covariance.determinant();
    if (det <= 0) return false;
    const double filled = m.area / (4 * kPi * std::sqrt(det));
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eigen(covariance);
    const double elongation = eigen.eigenvalues()(1) / std::max(eigen.eigenvalues()(0), 1e-9);
    return filled > 0.8 && filled < 1.2 && elongation < 25.0;
}

Blob blob_of(const Moments& m) {
    Blob blob;
    blob.centre = Eigen::Vector2d(m.x / m.area, m.y / m.area);
    blob.shape = ellipse_of(covariance_of(m));
    return blob;
}

// The direction at angle `phi`, counter-clockwise as seen on the image (whose y axis points down).
Eigen::Vector2d direction(double phi) { return {std::cos(phi), -std::sin(phi)}; }

constexpr int kSamplesPerSector = 16;

struct Ring {
    int code = 0;            // 0: no valid code
    std::uint32_t word = 0;  // bit k: sector k is dark, counting from `phase`
    double phase = 0;        // where sector 0 begins, counter-clockwise from the ellipse's x direction
};

// Whether the dark sectors begin and end at the family's radii: dark just within r1 and r2, light just
// outside them. A family of other radii reads some rings too, but not these.
bool edges_where_the_family_has_them(const GreyImage& image, const Blob& dot, const MarkerFamily& family,
                                     const Ring& ring) {
    const double threshold = (dot.light + dot.dark) / 2;
    const double width = family.r2 - family.r1, inner_gap = family.r1 - 1;
    const std::array<std::pair<double, bool>, 4> probes{{{family.r1 - 0.2 * std::min(inner_gap, width), false},
                                                         {family.r1 + 0.2 * width, true},
                                                         {family.r2 - 0.2 * width, true},
                                                         {family.r2 + 0.2 * width, false}}};
    int checked = 0, wrong = 0;
    for (int k = 0; k < family.sectors; ++k) {
        if (!(ring.word >> k & 1)) continue;
        for (double within : {0.25, 0.5, 0.75}) {
            const Eigen::Vector2d u = dot.shape * direction(ring.phase + 2 * kPi * (k + within) / family.sectors);
            for (const auto& [radius, dark] : probes) {
                const Eigen::Vector2d p = dot.centre + radius * u;
                ++checked;
                wrong += (sample(image, p.x(), p.y()) < threshold) != dark;
            }
        }
    }
    return wrong * 10 <= checked;
}

// Reads the code ring of a dot.
Ring read_ring(const GreyImage& image, const Blob& dot, const MarkerFamily& family) {
    Ring none;
    const int sectors = family.sectors;
    const int count = sectors * kSamplesPerSector;
    const double threshold = (dot.light + dot.dark) / 2, contrast = dot.light - dot.dark;
    const double middle = (family.r1 + family.r2) / 2, gap = (1 + family.r1) / 2;
    const double outside = family.r2 + 0.3 * (family.r2 - family.r1);
    std::vector<double> ring(count);
    int light_gap = 0, light_outside = 0;
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector2d u = dot.shape * direction(2 * kPi * i / count);
        const Eigen::Vector2d p = dot.centre + middle * u, g = dot.centre + gap * u, o = dot.centre + outside * u;
        ring[i] = sample(image, p.x(), p.y());
        const double gap_level = sample(image, g.x(), g.y()), outside_level = sample(image, o.x(), o.y());
        if (ring[i] < 0 || gap_level < 0 || outside_level < 0) return none;
        light_gap += gap_level > threshold;
        light_outside += outside_level > threshold;
    }
    if (light_gap < count * 95 / 100 || light_outside < count * 70 / 100) return none;
    // The sector boundaries fall where sectors read most uniformly: try each offset within a sector.
    int best_offset = 0;
    double best_score = -1;
    for (int offset = 0; offset < kSamplesPerSector; ++offset) {
        double score = 0;
        for (int k = 0; k < sectors; ++k) {
            double sum = 0;
            for (int j = 0; j < kSamplesPerSector; ++j) sum += ring[(offset + k * kSamplesPerSector + j) % count];
            score += std::abs(sum / kSamplesPerSector - threshold);
        }
        if (score > best_score) best_score = score, best_offset = offset;
    }
    Ring read;
    for (int k = 0; k < sectors; ++k) {
        // The middle half of each sector, away from the boundaries.
        double sum = 0;
        for (int j = kSamplesPerSector / 4; j < 3 * kSamplesPerSector / 4; ++j)
            sum += ring[(best_offset + k * kSamplesPerSector + j) % count];
        const double level = sum / (kSamplesPerSector / 2);
        if (std::abs(level - threshold) < 0.3 * contrast) return none;
        if (level < threshold) read.word |= std::uint32_t(1) << k;
    }
    // Every sector reads one level from one boundary to the next: a ring of another sector count does not.
    for (int k = 0; k < sectors; ++k) {
        const bool dark = read.word >> k & 1;
        for (int j = kSamplesPerSector / 8; j < kSamplesPerSector - kSamplesPerSector / 8; ++j)
            if ((ring[(best_offset + k * kSamplesPerSector + j) % count] < threshold) != dark) return none;
    }
    read.phase = 2 * kPi * best_offset / count;
    if (!edges_where_the_family_has_them(image, dot, family, read)) return none;
    read.code = marker_code_number(sectors, read.word);
    return read;
}

// The centre of a circle of the ring (radius r1 or r2), relative to the dot's centre: its edge found along
// directions through the middle of the dark sectors, between `from` and `to` dot radii, where the grey
// level crosses from `inner` to the other side of the threshold. In the dot's own frame (the dot the unit
// circle) the edge is nearly a circle; the fitted conic x^2 + y^2 + D (x^2 - y^2) + E xy + F x + G y + H = 0
// lets its shape change with perspective, so that the centre is not confused with it. False when the dark
// sectors do not surround the centre well enough to place it.
bool edge_centre(const GreyImage& image, const Blob& dot, const MarkerFamily& family, const Ring& ring, double from,
                 double to, bool dark_inside, Eigen::Vector2d& shift) {
    const double threshold = (dot.light + dot.dark) / 2;
    Eigen::Matrix<double, 5, 5> normal = Eigen::Matrix<double, 5, 5>::Zero();
    Eigen::Matrix<double, 5, 1> right = Eigen::Matrix<double, 5, 1>::Zero();
    const int steps = 32;
    for (int k = 0; k < family.sectors; ++k) {
        if (!(ring.word >> k & 1)) continue;
        for (int j = 2; j < kSamplesPerSector - 2; ++j) {
            const double phi = ring.phase + 2 * kPi * (k * kSamplesPerSector + j) / (family.sectors * kSamplesPerSector);
            const Eigen::Vector2d unit = direction(phi), u = dot.shape * unit;
            double previous = -1, previous_t = 0;
            for (int s = 0; s <= steps; ++s) {
                const double t = from + (to - from) * s / steps;
                const Eigen::Vector2d p = dot.centre + t * u;
                const double level = sample(image, p.x(), p.y());
                if (level < 0) return false;
                if (previous >= 0 && (previous < threshold) == dark_inside && (level < threshold) != dark_inside) {
                    const double edge = previous_t + (t - previous_t) * (threshold - previous) / (level - previous);
                    const Eigen::Vector2d q = edge * unit;
                    Eigen::Matrix<double, 5, 1> row;
                    row << q.x() * q.x() - q.y() * q.y(), q.x() * q.y(), q.x(), q.y(), 1;
                    normal += row * row.transpose();
                    right -= row * q.squaredNorm();
                    break;
                }
                previous = level, previous_t = t;
            }
        }
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 5, 5>> eigen(normal);
    if (!(eigen.eigenvalues()(0) > 1e-3 * eigen.eigenvalues()(4))) return false;
    const Eigen::Matrix<double, 5, 1> c = normal.ldlt().solve(right);
    Eigen::Matrix2d quadratic;
    quadratic << 2 * (1 + c(0)), c(1), c(1), 2 * (1 - c(0));
    const Eigen::Vector2d centre = quadratic.inverse() * -Eigen::Vector2d(c(2), c(3));
    if (!centre.allFinite() || centre.norm() > 0.5) return false;
    shift = dot.shape * centre;
    return true;
}

// The shift of the dot's ellipse centre from the projected centre of the printed circles; zero when the
// ring's edges cannot be placed.
Eigen::Vector2d perspective_shift(const GreyImage& image, const Blob& dot, const MarkerFamily& family, const Ring& ring) {
    const double margin = 0.35 * std::min(family.r1 - 1, family.r2 - family.r1);
    Eigen::Vector2d inner, outer;
    const bool has_inner = edge_centre(image, dot, family, ring, family.r1 - margin, family.r1 + margin, false, inner);
    const bool has_outer = edge_centre(image, dot, family, ring, family.r2 - margin, family.r2 + margin, true, outer);
    // Least squares of c(r) - c(1) = k (r^2 - 1) over the edges placed.
    double weight = 0;
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    for (const auto& [placed, shift, r] : {std::tuple(has_inner, inner, family.r1), std::tuple(has_outer, outer, family.r2)}) {
        if (!placed) continue;
        const double x = r * r - 1;
        sum += x * shift;
        weight += x * x;
    }
    return weight > 0 ? Eigen::Vector2d(sum / weight) : Eigen::Vector2d::Zero();
}

// A cheap look before the work of refining: a dark middle, a light gap all round and a ring with dark and
// light parts, at the radii the family has.
bool could_be_marker(const GreyImage& image, const Blob& blob, const MarkerFamily& family) {
    const double middle = sample(image, blob.centre.x(), blob.centre.y());
    if (middle < 0) return false;
    const int count = 4 * family.sectors;
    double gap_min = 255;
    std::vector<double> ring(count);
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector2d u = blob.shape * direction(2 * kPi * (i + 0.5) / count);
        const Eigen::Vector2d g = blob.centre + (1 + family.r1) / 2 * u, r = blob.centre + (family.r1 + family.r2) / 2 * u;
        const double gap = sample(image, g.x(), g.y());
        ring[i] = sample(image, r.x(), r.y());
        if (gap < 0 || ring[i] < 0) return false;
        gap_min = std::min(gap_min, gap);
    }
    if (gap_min < middle + kDarkMargin) return false;
    const double threshold = (middle + gap_min) / 2;
    const int dark = int(std::count_if(ring.begin(), ring.end(), [&](double v) { return v < threshold; }));
    return dark >= 2 && count - dark >= 2;
}

}  // namespace

std::vector<Blob> find_dark_ellipses(const GreyImage& image, int min_area) {
    std::vector<Blob> blobs;
    for (const Moments& m : dark_regions(image)) {
        if (!looks_like_ellipse(m, min_area)) continue;
        Blob blob = blob_of(m);
        if (refine(image, blob, 1.3, 1.7, 1.5)) blobs.push_back(blob);
    }
    return blobs;
}

std::vector<FoundMarker> detect_markers(const GreyImage& image, const MarkerFamily& family) {
    std::vector<FoundMarker> found;
    if (!family.valid() || image.width < 8 || image.height < 8) return found;
    const double gap_from = 1 + 0.25 * (family.r1 - 1), gap_to = 1 + 0.75 * (family.r1 - 1);
    for (const Moments& m : dark_regions(image)) {
        if (!looks_like_ellipse(m, 6)) continue;
        Blob dot = blob_of(m);
        if (!could_be_marker(image, dot, family)) continue;
        if (!refine(image, dot, gap_from, gap_to, (1 + family.r1) / 2)) continue;
        const Ring ring = read_ring(image, dot, family);
        if (ring.code == 0) continue;
        FoundMarker marker;
        marker.code = ring.code;
        marker.shape = dot.shape;
        marker.centre = dot.centre;
        // Perspective moves an ellipse's centre away from the projected circle centre by about the square
        // of the circle's radius: from the dot (radius 1) and the ring's edges (radii r1 and r2), the
        // centres c(r) = c + k r^2 give c.
        marker.centre -= perspective_shift(image, dot, family, ring);
        found.push_back(marker);
    }
    return found;
}

}  // namespace zemb
