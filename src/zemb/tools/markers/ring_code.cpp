#include "tools/markers/ring_code.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/markers/dark_regions.h"

namespace zemb {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSamples = kMaxMarkerSectors * kSamplesPerSector;

// Whether the dark sectors begin and end at the family's radii: dark just within r1 and r2, light just
// outside them. A family of other radii reads some rings too, but not these.
bool edges_where_the_family_has_them(const GreyImage& image, const Blob& dot, const MarkerFamily& family,
                                     const RingDirections& directions, const Ring& ring) {
    const double threshold = (dot.light + dot.dark) / 2;
    const double width = family.r2 - family.r1, inner_gap = family.r1 - 1;
    const std::array<std::pair<double, bool>, 4> probes{{{family.r1 - 0.2 * std::min(inner_gap, width), false},
                                                         {family.r1 + 0.2 * width, true},
                                                         {family.r2 - 0.2 * width, true},
                                                         {family.r2 + 0.2 * width, false}}};
    int checked = 0, wrong = 0;
    for (int k = 0; k < family.sectors; ++k) {
        if (!(ring.word >> k & 1)) continue;
        // A quarter, a half and three quarters into the sector.
        for (int within = kSamplesPerSector / 4; within < kSamplesPerSector; within += kSamplesPerSector / 4) {
            const Eigen::Vector2d u = dot.shape * directions[ring.offset + k * kSamplesPerSector + within];
            for (const auto& [radius, dark] : probes) {
                const Eigen::Vector2d p = dot.centre + radius * u;
                ++checked;
                wrong += (image.sample(p.x(), p.y()) < threshold) != dark;
            }
        }
    }
    return wrong * 10 <= checked;
}

}  // namespace

RingDirections::RingDirections(int sectors) : count_(std::clamp(sectors, 1, kMaxMarkerSectors) * kSamplesPerSector) {
    for (int i = 0; i < 2 * count_; ++i) {
        const double phi = 2 * kPi * (i % count_) / count_;
        unit_.emplace_back(std::cos(phi), -std::sin(phi));
    }
}

bool could_be_marker(const GreyImage& image, const Blob& blob, const MarkerFamily& family,
                     const RingDirections& directions) {
    const double middle = image.sample(blob.centre.x(), blob.centre.y());
    if (middle < 0) return false;
    // Four looks per sector, each in the middle of its quarter.
    const int count = 4 * family.sectors, step = kSamplesPerSector / 4;
    double gap_min = 255;
    std::array<double, 4 * kMaxMarkerSectors> ring;
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector2d u = blob.shape * directions[i * step + step / 2];
        const Eigen::Vector2d g = blob.centre + (1 + family.r1) / 2 * u, r = blob.centre + (family.r1 + family.r2) / 2 * u;
        const double gap = image.sample(g.x(), g.y());
        ring[i] = image.sample(r.x(), r.y());
        if (gap < 0 || ring[i] < 0) return false;
        gap_min = std::min(gap_min, gap);
    }
    if (gap_min < middle + kDarkMargin) return false;
    const double threshold = (middle + gap_min) / 2;
    // A dot is dark all through; a piece of ring, whose region can look like a filled ellipse too, is not
    // halfway out from its centroid.
    for (int i = 0; i < count; i += 2) {
        const Eigen::Vector2d p = blob.centre + 0.5 * (blob.shape * directions[i * step + step / 2]);
        if (image.sample(p.x(), p.y()) >= threshold) return false;
    }
    const int dark = int(std::count_if(ring.begin(), ring.begin() + count, [&](double v) { return v < threshold; }));
    return dark >= 2 && count - dark >= 2;
}

Ring read_ring(const GreyImage& image, const Blob& dot, const MarkerFamily& family, const RingDirections& directions) {
    Ring none;
    const int sectors = family.sectors;
    const int count = directions.count();
    const double threshold = (dot.light + dot.dark) / 2, contrast = dot.light - dot.dark;
    const double middle = (family.r1 + family.r2) / 2, gap = (1 + family.r1) / 2;
    const double outside = family.r2 + 0.3 * (family.r2 - family.r1);
    std::array<double, 2 * kMaxSamples> ring;  // twice round, as the directions
    int light_gap = 0, light_outside = 0;
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector2d u = dot.shape * directions[i];
        const Eigen::Vector2d p = dot.centre + middle * u, g = dot.centre + gap * u, o = dot.centre + outside * u;
        ring[i] = image.sample(p.x(), p.y());
        const double gap_level = image.sample(g.x(), g.y()), outside_level = image.sample(o.x(), o.y());
        if (ring[i] < 0 || gap_level < 0 || outside_level < 0) return none;
        light_gap += gap_level > threshold;
        light_outside += outside_level > threshold;
    }
    if (light_gap < count * 95 / 100 || light_outside < count * 70 / 100) return none;
    std::copy(ring.begin(), ring.begin() + count, ring.begin() + count);
    auto at = [&](int i) { return ring[std::size_t(i)]; };
    // The sector boundaries fall where sectors read most uniformly: try each offset within a sector.
    int best_offset = 0;
    double best_score = -1;
    for (int offset = 0; offset < kSamplesPerSector; ++offset) {
        double score = 0;
        for (int k = 0; k < sectors; ++k) {
            double sum = 0;
            for (int j = 0; j < kSamplesPerSector; ++j) sum += at(offset + k * kSamplesPerSector + j);
            score += std::abs(sum / kSamplesPerSector - threshold);
        }
        if (score > best_score) best_score = score, best_offset = offset;
    }
    Ring read;
    read.offset = best_offset;
    for (int k = 0; k < sectors; ++k) {
        // The middle half of each sector, away from the boundaries.
        double sum = 0;
        for (int j = kSamplesPerSector / 4; j < 3 * kSamplesPerSector / 4; ++j) sum += at(best_offset + k * kSamplesPerSector + j);
        const double level = sum / (kSamplesPerSector / 2);
        if (std::abs(level - threshold) < 0.3 * contrast) return none;
        if (level < threshold) read.word |= std::uint32_t(1) << k;
    }
    // Every sector reads one level from one boundary to the next: a ring of another sector count does not.
    for (int k = 0; k < sectors; ++k) {
        const bool dark = read.word >> k & 1;
        for (int j = kSamplesPerSector / 8; j < kSamplesPerSector - kSamplesPerSector / 8; ++j)
            if ((at(best_offset + k * kSamplesPerSector + j) < threshold) != dark) return none;
    }
    if (!edges_where_the_family_has_them(image, dot, family, directions, read)) return none;
    read.code = marker_code_number(sectors, read.word);
    return read;
}

}  // namespace zemb
