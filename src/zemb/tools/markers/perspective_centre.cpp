#include "tools/markers/perspective_centre.h"

#include <algorithm>
#include <tuple>

#include <Eigen/Dense>

namespace zemb {

namespace {

// The centre of a circle of the ring (radius r1 or r2), relative to the dot's centre: its edge found along
// directions through the middle of the dark sectors, between `from` and `to` dot radii, where the grey
// level crosses from `inner` to the other side of the threshold. In the dot's own frame (the dot the unit
// circle) the edge is nearly a circle; the fitted conic x^2 + y^2 + D (x^2 - y^2) + E xy + F x + G y + H = 0
// lets its shape change with perspective, so that the centre is not confused with it. False when the dark
// sectors do not surround the centre well enough to place it.
bool edge_centre(const GreyImage& image, const Blob& dot, const MarkerFamily& family, const RingDirections& directions,
                 const Ring& ring, double from, double to, bool dark_inside, Eigen::Vector2d& shift) {
    const double threshold = (dot.light + dot.dark) / 2;
    Eigen::Matrix<double, 5, 5> normal = Eigen::Matrix<double, 5, 5>::Zero();
    Eigen::Matrix<double, 5, 1> right = Eigen::Matrix<double, 5, 1>::Zero();
    const int steps = 32;
    for (int k = 0; k < family.sectors; ++k) {
        if (!(ring.word >> k & 1)) continue;
        for (int j = 2; j < kSamplesPerSector - 2; ++j) {
            const Eigen::Vector2d& unit = directions[ring.offset + k * kSamplesPerSector + j];
            const Eigen::Vector2d u = dot.shape * unit;
            double previous = -1, previous_t = 0;
            for (int s = 0; s <= steps; ++s) {
                const double t = from + (to - from) * s / steps;
                const Eigen::Vector2d p = dot.centre + t * u;
                const double level = image.sample(p.x(), p.y());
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

}  // namespace

Eigen::Vector2d perspective_shift(const GreyImage& image, const Blob& dot, const MarkerFamily& family,
                                  const RingDirections& directions, const Ring& ring) {
    const double margin = 0.35 * std::min(family.r1 - 1, family.r2 - family.r1);
    Eigen::Vector2d inner, outer;
    const bool has_inner =
        edge_centre(image, dot, family, directions, ring, family.r1 - margin, family.r1 + margin, false, inner);
    const bool has_outer =
        edge_centre(image, dot, family, directions, ring, family.r2 - margin, family.r2 + margin, true, outer);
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

}  // namespace zemb
