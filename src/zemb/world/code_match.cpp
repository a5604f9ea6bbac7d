#include "world/code_match.h"

#include <cmath>

#include <Eigen/LU>

namespace zemb {

namespace {

// A 4 x 4 neighbourhood whose columns spread wider than this is not one smooth surface: a code map
// changes by about one column per pixel on surfaces the cameras measure.
constexpr double kSmoothSpread = 8.0;
// A match holds when the partner's column lies this close to the pixel's, in projector columns; the
// search stops when it lies closer than kConverged, or after kSteps evaluations.
constexpr double kMatched = 0.05;
constexpr double kConverged = 1e-7;
// A secant step shorter than this, in mm, settles the search: the one after it would be shorter by a
// factor of at least a thousand where codes are smooth to a tenth of a column over a pixel.
constexpr double kSettled = 1e-4;
constexpr int kSteps = 4;

// Weights of the cubic through samples at -1, 0, 1, 2 at position t in [0, 1).
inline void cubic_weights(double t, double w[4]) {
    w[0] = -t * (t - 1) * (t - 2) / 6;
    w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    w[2] = -(t + 1) * t * (t - 2) / 2;
    w[3] = (t + 1) * t * (t - 1) / 6;
}

}  // namespace

CodeMatch::CodeMatch(const CameraModel& partner, const double* codes, const Eigen::Matrix4d& measuring_in_partner,
                     const ProjectorModel& projector, const Eigen::Matrix4d& measuring_in_projector)
    : lens_(partner),
      width_(partner.width),
      height_(partner.height),
      codes_(codes),
      rotation_(measuring_in_partner.topLeftCorner<3, 3>()),
      shift_(measuring_in_partner.topRightCorner<3, 1>()),
      fx_(projector.fx) {
    // Projector coordinates of a point p of the measuring frame: R p + s; its rows x and z.
    axis_x_ = measuring_in_projector.block<1, 3>(0, 0).transpose();
    axis_z_ = measuring_in_projector.block<1, 3>(2, 0).transpose();
    centre_x_ = measuring_in_projector(0, 3);
    centre_z_ = measuring_in_projector(2, 3);
    const Eigen::Vector4d partner_centre = measuring_in_projector * measuring_in_partner.inverse() * Eigen::Vector4d(0, 0, 0, 1);
    partner_x_ = partner_centre.x();
    partner_z_ = partner_centre.z();
}

bool CodeMatch::code_at(double u, double v, double& code) const {
    const double fu = std::floor(u), fv = std::floor(v);
    const int iu = int(fu), iv = int(fv);
    if (!(iu >= 1 && iv >= 1 && iu + 2 < width_ && iv + 2 < height_)) return false;
    double wu[4], wv[4];
    cubic_weights(u - fu, wu);
    cubic_weights(v - fv, wv);
    double low = INFINITY, high = -INFINITY, sum = 0;
    for (int r = 0; r < 4; ++r) {
        const double* row = codes_ + std::size_t(iv - 1 + r) * width_ + (iu - 1);
        double across = 0;
        for (int c = 0; c < 4; ++c) {
            low = row[c] < low ? row[c] : low;  // a NaN leaves both: the sum then tells
            high = row[c] > high ? row[c] : high;
            across += wu[c] * row[c];
        }
        sum += wv[r] * across;
    }
    code = sum;
    if (high - low <= kSmoothSpread) return sum == sum;  // false with a NaN among them
    // Beside an edge the cubics would overshoot: the four nearest pixels, linearly, if they all decoded.
    const double* top = codes_ + std::size_t(iv) * width_ + iu;
    const double* bottom = top + width_;
    const double tu = u - fu, tv = v - fv;
    code = (1 - tv) * ((1 - tu) * top[0] + tu * top[1]) + tv * ((1 - tu) * bottom[0] + tu * bottom[1]);
    return code == code;
}

bool CodeMatch::residual(double x, double y, double t, double column, double& r, double& u, double& v) const {
    const Eigen::Vector3d seen = rotation_ * Eigen::Vector3d(t * x, t * y, t) + shift_;
    if (!(seen.z() > 0)) return false;
    lens_.project(seen.x(), seen.y(), seen.z(), u, v);
    double code;
    if (!code_at(u, v, code)) return false;
    r = code - column;
    return true;
}

bool CodeMatch::match(double x, double y, double column, double start, double& depth, double& u, double& v) const {
    // Newton's method on the residual along the ray, later steps by secant (beside an edge the partner's
    // code rises more steeply). The first step's slope is the partner's on a surface square to the
    // projector's axis through the start point: moving that point along the ray by dt, the partner's
    // ray through it meets the surface at a point that moves by dt (d - d_z (p - b) / (p_z - b_z)), in
    // projector coordinates, with d the ray's direction, p the start point and b the partner's centre.
    const Eigen::Vector3d ray(x, y, 1);
    const double along_x = axis_x_.dot(ray), along_z = axis_z_.dot(ray);
    const double px = start * along_x + centre_x_, pz = start * along_z + centre_z_;
    double slope = fx_ * (along_x - along_z * (px - partner_x_) / (pz - partner_z_)) / pz;
    if (!(std::abs(slope) > 0)) return false;
    double t = start, r = 0, last_t = 0, last_r = 0;
    for (int step = 0; step < kSteps; ++step) {
        if (!residual(x, y, t, column, r, u, v)) return false;
        if (std::abs(r) <= kConverged) {  // u, v are where the partner sees depth t
            depth = t;
            return t > 0;
        }
        if (step > 0) {
            const double secant = (r - last_r) / (t - last_t);
            if (secant * slope > 0) slope = secant;  // a secant of the wrong sign crossed an edge: keep the last
        }
        last_t = t, last_r = r;
        const double dt = r / slope;
        t -= dt;
        // After a secant step this short, the next would move the depth by far less than 1e-6 mm.
        if (step > 0 && std::abs(dt) < kSettled) break;
    }
    if (!(std::abs(r) <= kMatched) || !(t > 0)) return false;
    depth = t;
    const Eigen::Vector3d seen = rotation_ * (t * ray) + shift_;
    lens_.project(seen.x(), seen.y(), seen.z(), u, v);
    return true;
}

}  // namespace zemb
