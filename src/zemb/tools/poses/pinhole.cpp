/*
 * Maps between viewing rays and pixels for a camera with skew and five distortion coefficients.
 * Projection goes through distort and then to_pixel, with within_fold asked first; ray runs the
 * same path backwards by iteration. from fills the camera and must have returned true before the
 * others are used.
 */
#include "tools/poses/pinhole.h"

#include <cmath>

#include <Eigen/Dense>

namespace zemb {

bool Pinhole::from(const float* matrix9, const float* distortion5, Pinhole& out) {
    if (!matrix9) return false;
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(matrix9[i])) return false;
    out.fx = matrix9[0];
    out.skew = matrix9[1];
    out.cx = matrix9[2];
    out.fy = matrix9[4];
    out.cy = matrix9[5];
    // Without distortion5 the coefficients stay zero, and distort returns its input.
    out.k = {};
    if (distortion5)
        for (int i = 0; i < 5; ++i) {
            if (!std::isfinite(distortion5[i])) return false;
            out.k[i] = distortion5[i];
        }
    return out.fx > 0 && out.fy > 0;
}

Eigen::Vector2d Pinhole::distort(const Eigen::Vector2d& xy) const {
    const double x = xy.x(), y = xy.y();
    const double r2 = x * x + y * y;
    // Coefficients 0, 1 and 4 are radial; 2 and 3 are tangential.
    const double radial = 1 + r2 * (k[0] + r2 * (k[1] + r2 * k[4]));
    return {x * radial + 2 * k[2] * x * y + k[3] * (r2 + 2 * x * x),
            y * radial + k[2] * (r2 + 2 * y * y) + 2 * k[3] * x * y};
}

bool Pinhole::within_fold(const Eigen::Vector2d& xy) const {
    // d/dr of r (1 + k1 r^2 + k2 r^4 + k3 r^6) stays positive.
    const double r2 = xy.squaredNorm();
    // With k[0] = -0.5 and the others zero this is 1 - 1.5 r2, positive while r2 is below about
    // 0.667.
    return 1 + r2 * (3 * k[0] + r2 * (5 * k[1] + r2 * 7 * k[4])) > 0;
}

Eigen::Vector2d Pinhole::to_pixel(const Eigen::Vector2d& d) const {
    return {fx * d.x() + skew * d.y() + cx, fy * d.y() + cy};
}

Eigen::Vector3d Pinhole::ray(const Eigen::Vector2d& pixel) const {
    // y comes first because the skew term in x depends on it.
    const double yd = (pixel.y() - cy) / fy;
    const Eigen::Vector2d distorted((pixel.x() - cx - skew * yd) / fx, yd);
    // Newton's method on distort(xy) = distorted, with a numerical Jacobian: a few steps reach double
    // precision for any lens that maps the field one to one.
    Eigen::Vector2d xy = distorted;
    for (int step = 0; step < 20; ++step) {
        const Eigen::Vector2d error = distort(xy) - distorted;
        if (error.squaredNorm() < 1e-30) break;
        const double h = 1e-7;
        Eigen::Matrix2d jacobian;
        jacobian.col(0) = (distort(xy + Eigen::Vector2d(h, 0)) - distort(xy)) / h;
        jacobian.col(1) = (distort(xy + Eigen::Vector2d(0, h)) - distort(xy)) / h;
        xy -= jacobian.inverse() * error;
    }
    return {xy.x(), xy.y(), 1.0};
}

}  // namespace zemb
