/*
 * Measures ink by cutting a footprint against one mark at a time and summing the pieces' areas in
 * closed form, with no sampling. print_near runs first for a region, and its index lists then
 * serve ink_coverage for the footprints inside it. A circle around the footprint settles the easy
 * cases by distance alone; the rest go through marker_ink, which cuts a wedge per dark sector, or
 * straight to area_in_disc. A footprint without area falls back to on_ink, which searches the
 * whole print.
 */
#include "world/light/print_coverage.h"

#include <algorithm>
#include <cmath>

namespace zemb {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A convex quadrilateral gains at most one vertex per clip, so the two clips in marker_ink give at
// most 6; clip_left relies on this room.
constexpr int kMaxVertices = 12;

struct Polygon {
    std::array<Eigen::Vector2d, kMaxVertices> v;
    int n = 0;
    Polygon() { v.fill(Eigen::Vector2d::Zero()); }
};

double cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return a.x() * b.y() - a.y() * b.x(); }

// Signed area of the triangle (origin, a, b) inside the disc of radius r about the origin.
double triangle_in_disc(const Eigen::Vector2d& a, const Eigen::Vector2d& b, double r) {
    const Eigen::Vector2d d = b - a;
    const double aa = d.squaredNorm();
    if (aa == 0) return 0;
    // Where the segment a + s d (s in 0..1) crosses the circle.
    const double bb = a.dot(d), cc = a.squaredNorm() - r * r;
    const double disc = bb * bb - aa * cc;
    double cuts[4] = {0, 1, 1, 1};
    int count = 1;
    if (disc > 0) {
        const double root = std::sqrt(disc);
        // aa is positive, so the smaller root comes first and the cuts stay in rising order. From
        // a = (-2, 0) to b = (2, 0) with r = 1, aa = 16, bb = -8 and cc = 3 give s = 0.25 and
        // 0.75.
        for (double s : {(-bb - root) / aa, (-bb + root) / aa})
            if (s > 0 && s < 1) cuts[count++] = s;
    }
    cuts[count++] = 1;
    double area = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const Eigen::Vector2d p = a + cuts[i] * d, q = a + cuts[i + 1] * d;
        const Eigen::Vector2d middle = 0.5 * (p + q);
        // No piece crosses the circle, so its middle decides for all of it: the triangle inside,
        // the circular sector outside. For a = (2, 0), b = (0, 2), r = 1 nothing is cut and the
        // sector is 0.5 * atan2(4, 0) = pi / 4.
        if (middle.squaredNorm() <= r * r) area += 0.5 * cross(p, q);
        else area += 0.5 * r * r * std::atan2(cross(p, q), p.dot(q));
    }
    return area;
}

double area_in_disc(const Polygon& polygon, double r) {
    double area = 0;
    for (int i = 0; i < polygon.n; ++i) area += triangle_in_disc(polygon.v[i], polygon.v[(i + 1) % polygon.n], r);
    // The signed triangles cancel outside the polygon, so the origin may lie inside or out; the
    // absolute value makes either winding work.
    return std::abs(area);
}

double area_of(const Polygon& polygon) {
    double area = 0;
    for (int i = 0; i < polygon.n; ++i) area += cross(polygon.v[i], polygon.v[(i + 1) % polygon.n]);
    return 0.5 * std::abs(area);
}

// The part of the polygon on the left of the line through the origin along `direction`.
Polygon clip_left(const Polygon& in, const Eigen::Vector2d& direction) {
    Polygon out;
    for (int i = 0; i < in.n; ++i) {
        const Eigen::Vector2d& p = in.v[i];
        const Eigen::Vector2d& q = in.v[(i + 1) % in.n];
        const double sp = cross(direction, p), sq = cross(direction, q);
        if (sp >= 0) out.v[out.n++] = p;
        // The signs differ here, so sp - sq cannot be zero. With sp = 3 and sq = -1 the crossing
        // lies 3/4 of the way from p to q.
        if ((sp >= 0) != (sq >= 0)) out.v[out.n++] = p + (sp / (sp - sq)) * (q - p);
    }
    return out;
}

// The ink of one marker over a footprint given in the marker's own frame (dot radius 1).
double marker_ink(const MarkerFamily& family, std::uint32_t word, const Polygon& footprint, double reach_min,
                  double reach_max, double angle_min, double angle_max) {
    double ink = 0;
    if (reach_min < 1) ink += area_in_disc(footprint, 1.0);
    if (reach_max <= family.r1 || reach_min >= family.r2) return ink;
    const double sector = 2 * kPi / family.sectors;
    // Only the sectors the footprint's angles reach (all of them when it surrounds the centre).
    int first = 0, last = family.sectors - 1;
    if (angle_max - angle_min < kPi) {
        first = int(std::floor(angle_min / sector));
        last = int(std::floor(angle_max / sector));
    }
    for (int k = first; k <= last; ++k) {
        // k can be negative or pass the last sector when the span crosses the x axis, and % keeps
        // the sign: with 8 sectors, k = -1 becomes 7.
        const int bit = ((k % family.sectors) + family.sectors) % family.sectors;
        if (!(word >> bit & 1)) continue;
        // Left of the sector's start ray and, through the negated direction, right of its end ray.
        // This isolates the sector only while it is at most half a turn wide.
        const Polygon wedge = clip_left(
            clip_left(footprint, {std::cos(k * sector), std::sin(k * sector)}),
            {-std::cos((k + 1) * sector), -std::sin((k + 1) * sector)});
        if (wedge.n < 3) continue;
        ink += area_in_disc(wedge, family.r2) - area_in_disc(wedge, family.r1);
    }
    return ink;
}

}  // namespace

void print_near(const Print& print, double x0, double y0, double x1, double y1, PrintNear& near) {
    near.markers.clear();
    near.circles.clear();
    // Distance from a centre to the box, against the radius its ink reaches.
    auto reaches = [&](const Eigen::Vector2d& c, double radius) {
        // Zero along an axis where the centre lies within the box's range, so infinite bounds let
        // through every mark of positive radius.
        const double dx = std::max({x0 - c.x(), 0.0, c.x() - x1}), dy = std::max({y0 - c.y(), 0.0, c.y() - y1});
        return dx * dx + dy * dy < radius * radius;
    };
    for (int i = 0; i < int(print.markers.size()); ++i)
        if (reaches(print.markers[i].centre, print.family.r2 * print.markers[i].r0)) near.markers.push_back(i);
    for (int i = 0; i < int(print.circle_centres.size()); ++i)
        if (reaches(print.circle_centres[i], print.circle_radius)) near.circles.push_back(i);
}

double ink_coverage(const Print& print, const PrintNear& near, const std::array<Eigen::Vector2d, 4>& corners) {
    Eigen::Vector2d centre = Eigen::Vector2d::Zero();
    for (const auto& c : corners) centre += 0.25 * c;
    double reach = 0;  // radius about the centre that holds the whole footprint
    for (const auto& c : corners) reach = std::max(reach, (c - centre).norm());
    Polygon footprint;
    footprint.n = 4;
    const double area = [&] {
        for (int i = 0; i < 4; ++i) footprint.v[i] = corners[i];
        return area_of(footprint);
    }();
    // Written as a negation so that a NaN area also leaves here, before the division by area at
    // the end.
    if (!(area > 0)) return on_ink(print, centre) ? 1.0 : 0.0;

    double ink = 0;
    for (int index : near.markers) {
        const PrintedMarker& marker = print.markers[index];
        const Eigen::Vector2d offset = centre - marker.centre;
        const double distance = offset.norm();
        if (distance - reach >= print.family.r2 * marker.r0) continue;
        // Into the marker's frame, in dot radii.
        const double c = std::cos(marker.angle), s = std::sin(marker.angle);
        Polygon local;
        local.n = 4;
        for (int i = 0; i < 4; ++i) {
            const Eigen::Vector2d p = corners[i] - marker.centre;
            // Turns by minus the marker's angle, so that sector 0 starts on the x axis, then
            // scales the dot to radius 1.
            local.v[i] = Eigen::Vector2d(c * p.x() + s * p.y(), -s * p.x() + c * p.y()) / marker.r0;
        }
        const double reach_min = (distance - reach) / marker.r0, reach_max = (distance + reach) / marker.r0;
        // Wholly inside the dot, or wholly in the light gap: no polygon work.
        if (reach_max < 1) {
            ink += area;
            continue;
        }
        if (reach_min > 1 && reach_max < print.family.r1) continue;
        // The angles the footprint spans, about the marker's x axis, when it is clear of the centre.
        double angle_min = 0, angle_max = 2 * kPi;
        // The enclosing circle is clear of the marker's centre, which keeps the asin argument
        // below 1: distance 2 and reach 1 give 30 degrees either side. Otherwise the full turn
        // stands and marker_ink tries all sectors.
        if (reach < distance) {
            const double middle = std::atan2(-s * offset.x() + c * offset.y(), c * offset.x() + s * offset.y());
            const double half = std::asin(reach / distance);
            angle_min = middle - half;
            angle_max = middle + half;
        }
        // Back from squared dot radii to the face's area units, which `area` uses.
        ink += marker_ink(print.family, marker.word, local, reach_min, reach_max, angle_min, angle_max) *
               marker.r0 * marker.r0;
    }
    for (int index : near.circles) {
        const Eigen::Vector2d& circle = print.circle_centres[index];
        const double distance = (centre - circle).norm();
        if (distance - reach >= print.circle_radius) continue;
        if (distance + reach < print.circle_radius) {
            ink += area;
            continue;
        }
        Polygon local = footprint;
        for (int i = 0; i < 4; ++i) local.v[i] -= circle;
        ink += area_in_disc(local, print.circle_radius);
    }
    // Marks are summed separately, so shared ground counts twice; the cap keeps the result at 1
    // even then.
    return std::min(1.0, ink / area);
}

bool on_ink(const Print& print, const Eigen::Vector2d& point) {
    for (const auto& marker : print.markers) {
        const Eigen::Vector2d p = point - marker.centre;
        const double r = p.norm() / marker.r0;
        if (r <= 1) return true;
        if (r < print.family.r1 || r > print.family.r2) continue;
        double angle = std::atan2(p.y(), p.x()) - marker.angle;
        angle -= 2 * kPi * std::floor(angle / (2 * kPi));
        // Rounding can leave the wrapped angle at a full turn, which would index one past the last
        // sector. With 8 sectors, -90 degrees wraps to 270 and falls in sector 6.
        const int sector = std::min(print.family.sectors - 1, int(angle / (2 * kPi / print.family.sectors)));
        if (marker.word >> sector & 1) return true;
    }
    for (const auto& circle : print.circle_centres)
        if ((point - circle).norm() <= print.circle_radius) return true;
    return false;
}

}  // namespace zemb
