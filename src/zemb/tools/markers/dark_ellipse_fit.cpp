#include "tools/markers/dark_ellipse_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Eigen/Dense>

namespace zemb {

namespace {

// The symmetric square root of a positive definite 2 x 2 matrix.
Eigen::Matrix2d symmetric_sqrt(const Eigen::Matrix2d& m) {
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eigen(m);
    const Eigen::Vector2d values = eigen.eigenvalues().cwiseMax(0.0).cwiseSqrt();
    return eigen.eigenvectors() * values.asDiagonal() * eigen.eigenvectors().transpose();
}

// The ellipse of a uniform filled region with these second moments: semi-axes twice their square roots.
Eigen::Matrix2d ellipse_of(const Eigen::Matrix2d& covariance) { return 2.0 * symmetric_sqrt(covariance); }

// The squared ellipse radius of an offset (dx, dy) from the centre: xx dx^2 + xy dx dy + yy dy^2.
struct RadiusForm {
    double xx, xy, yy;

    explicit RadiusForm(const Eigen::Matrix2d& shape) {
        const Eigen::Matrix2d inverse = shape.inverse();
        const Eigen::Matrix2d form = inverse.transpose() * inverse;
        xx = form(0, 0), xy = 2 * form(0, 1), yy = form(1, 1);
    }

    // The columns [first, last] of the row at offset dy whose squared radius is at most r2, the
    // centre's column being cx; first > last when there are none. Solving the quadratic per row keeps
    // the pixel loops free of tests.
    void span(double cx, double dy, double r2, int& first, int& last) const {
        const double b = xy * dy, c = yy * dy * dy - r2;
        const double discriminant = b * b - 4 * xx * c;
        if (discriminant < 0) {
            first = 1, last = 0;
            return;
        }
        const double root = std::sqrt(discriminant);
        first = int(std::ceil(cx + (-b - root) / (2 * xx)));
        last = int(std::floor(cx + (-b + root) / (2 * xx)));
    }
};

// Sums for the least-squares plane a + b dx + c dy of the grey levels, and the dark middle's level.
struct LightSums {
    double n = 0, dx = 0, dy = 0, dxdx = 0, dxdy = 0, dydy = 0, g = 0, gdx = 0, gdy = 0;

    // Pixels [first, last] of `row`, at offsets dx = x - cx and dy.
    void add(const std::uint8_t* row, int first, int last, double cx, double dy_) {
        if (first > last) return;
        const double count = last - first + 1, shift = first - cx;  // dx = u + shift, u = 0 .. count - 1
        const double su = count * (count - 1) / 2, suu = (count - 1) * count * (2 * count - 1) / 6;
        std::uint64_t grey = 0, grey_u = 0;
        for (int x = first; x <= last; ++x) grey += row[x], grey_u += std::uint64_t(row[x]) * std::uint64_t(x - first);
        const double sdx = su + count * shift;
        n += count;
        dx += sdx;
        dy += count * dy_;
        dxdx += suu + 2 * shift * su + count * shift * shift;
        dxdy += dy_ * sdx;
        dydy += count * dy_ * dy_;
        g += grey;
        gdx += grey_u + shift * grey;
        gdy += dy_ * grey;
    }
};

}  // namespace

Blob Blob::of(const DarkRegion& region) {
    Blob blob;
    blob.centre = region.centroid();
    blob.shape = ellipse_of(region.covariance());
    return blob;
}

bool fit_dark_ellipse(const GreyImage& image, Blob& blob, double light_from, double light_to, double reach) {
    const double from2 = light_from * light_from, to2 = light_to * light_to, reach2 = reach * reach;
    for (int iteration = 0; iteration < 4; ++iteration) {
        const Eigen::Vector2d half = Eigen::Vector2d(blob.shape.row(0).norm(), blob.shape.row(1).norm()) *
                                     std::max(reach, light_to);
        const int x0 = int(std::floor(blob.centre.x() - half.x())), x1 = int(std::ceil(blob.centre.x() + half.x()));
        const int y0 = int(std::floor(blob.centre.y() - half.y())), y1 = int(std::ceil(blob.centre.y() + half.y()));
        if (x0 < 0 || y0 < 0 || x1 >= image.width || y1 >= image.height) return false;
        const RadiusForm form(blob.shape);
        const double cx = blob.centre.x(), cy = blob.centre.y();
        // Spans are kept inside the box, whatever rounding did at their ends.
        auto span = [&](double dy, double r2, int& first, int& last) {
            form.span(cx, dy, r2, first, last);
            first = std::max(first, x0), last = std::min(last, x1);
        };
        LightSums light_sums, dark_sums;
        for (int y = y0; y <= y1; ++y) {
            const double dy = y - cy;
            int outer_first, outer_last, inner_first, inner_last, dark_first, dark_last;
            span(dy, to2, outer_first, outer_last);
            span(dy, from2, inner_first, inner_last);
            span(dy, 0.25, dark_first, dark_last);
            const std::uint8_t* row = image.row(y);
            if (inner_first > inner_last) {
                light_sums.add(row, outer_first, outer_last, cx, dy);
            } else {
                light_sums.add(row, outer_first, std::min(outer_last, inner_first - 1), cx, dy);
                light_sums.add(row, std::max(outer_first, inner_last + 1), outer_last, cx, dy);
            }
            dark_sums.add(row, dark_first, dark_last, cx, dy);
        }
        Eigen::Matrix3d normal;
        normal << light_sums.n, light_sums.dx, light_sums.dy, light_sums.dx, light_sums.dxdx, light_sums.dxdy,
            light_sums.dy, light_sums.dxdy, light_sums.dydy;
        if (light_sums.n < 6 || dark_sums.n == 0 || std::abs(normal.determinant()) < 1e-9) return false;
        const Eigen::Vector3d light = normal.ldlt().solve(Eigen::Vector3d(light_sums.g, light_sums.gdx, light_sums.gdy));
        blob.light = light(0);
        blob.dark = dark_sums.g / dark_sums.n;
        if (blob.light - blob.dark < 2 * kDarkMargin) return false;
        double w = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (int y = y0; y <= y1; ++y) {
            const double dy = y - cy;
            int first, last;
            span(dy, reach2, first, last);
            const std::uint8_t* row = image.row(y);
            const double level0 = light(0) + light(2) * dy, slope = light(1);
            double rw = 0, rwx = 0, rwxx = 0;
            for (int x = first; x <= last; ++x) {
                const double dx = x - cx, level = level0 + slope * dx;
                const double weight = level > 0 ? 1.0 - row[x] / level : 0.0;
                rw += weight, rwx += weight * dx, rwxx += weight * dx * dx;
            }
            w += rw, sx += rwx, sy += rw * dy;
            sxx += rwxx, sxy += rwx * dy, syy += rw * dy * dy;
        }
        if (w <= 0) return false;
        const Eigen::Vector2d shift(sx / w, sy / w);
        Eigen::Matrix2d second;
        second << sxx, sxy, sxy, syy;
        const Eigen::Matrix2d covariance = second / w - shift * shift.transpose();
        if (covariance.determinant() <= 0) return false;
        blob.centre += shift;
        blob.shape = ellipse_of(covariance);
        if (shift.squaredNorm() < 1e-8) break;  // settled: another round changes nothing measurable
    }
    return true;
}

std::vector<Blob> find_dark_ellipses(const GreyImage& image, int min_area) {
    std::vector<Blob> blobs;
    for (const DarkRegion& region : dark_regions(image)) {
        if (!region.looks_like_ellipse(min_area)) continue;
        Blob blob = Blob::of(region);
        if (fit_dark_ellipse(image, blob, 1.3, 1.7, 1.5)) blobs.push_back(blob);
    }
    return blobs;
}

}  // namespace zemb
