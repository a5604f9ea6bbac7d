// Depth of field: how far a lens spreads the light of a point that lies nearer or farther than its focus.
// A thin lens of focal length f and aperture D = f / N, focused at zf, spreads a point at depth z over a
// circle of diameter D f |z - zf| / (z (zf - f)) on the sensor; in pixels of focal length fx (pixels),
// fx D zf / (zf - f) |1/z - 1/zf|. The circle is taken as the Gaussian of its variance (d^2 / 16 per axis
// for a disc of diameter d), added to the lens's own spread at focus: one smooth model for the image's
// blur and for the transfer of the fringes, whose contrast then falls without the disc's reversals, which
// a real lens's aberrations wash out as well. docs/virtual.md gives the model, docs/catalogue.md the lenses.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <Eigen/Core>

#include "system/device_model.h"

namespace zemb {

class Defocus {
public:
    // `lens` in front of pixels of focal length `fx` (pixels).
    Defocus(const LensFocus& lens, double fx);

    // The diameter (pixels) of the circle of confusion of a point at depth `z` (mm, along the axis).
    double diameter(double z) const { return diameter_at_inverse(1.0 / z); }
    double diameter_at_inverse(double inverse_z) const { return scale_ * std::abs(inverse_z - inverse_focus_); }
    // The variance (pixels squared, per axis) of the blur there: the circle's and the spread's.
    double variance(double z) const { return variance_at_inverse(1.0 / z); }
    double variance_at_inverse(double inverse_z) const {
        const double d = diameter_at_inverse(inverse_z);
        return spread_variance_ + d * d * (1.0 / 16);
    }
    double spread_variance() const { return spread_variance_; }
    // Whether the lens is a pinhole: sharp at every depth, with no spread.
    bool sharp() const { return scale_ == 0 && spread_variance_ == 0; }

private:
    double scale_ = 0;  // fx D zf / (zf - f), pixels times mm
    double inverse_focus_ = 0;
    double spread_variance_ = 0;
};

// e^x for x <= 0, to about 1e-13 relative, in arithmetic that loops over lanes vectorise (libm's exp is
// one call per value): 2^(x log2 e) split into a whole power, set in the exponent's bits, and a
// polynomial of the fraction. Below -700 it is 0.
inline double exp_of_negative(double x) {
    const double t = (x > -700 ? x : -700) * 1.4426950408889634;  // log2 e
    const double whole = std::floor(t), f = (t - whole) * 0.69314718055994531;  // ln 2: e^f = 2^fraction
    // Taylor series of e^f on 0 <= f < ln 2 to f^13: the first term left out is below 1e-13 relative.
    const double p = 1 + f * (1 + f * (1.0 / 2 + f * (1.0 / 6 + f * (1.0 / 24 + f * (1.0 / 120 + f * (1.0 / 720 +
                     f * (1.0 / 5040 + f * (1.0 / 40320 + f * (1.0 / 362880 + f * (1.0 / 3628800 +
                     f * (1.0 / 39916800 + f * (1.0 / 479001600 + f * (1.0 / 6227020800)))))))))))));
    const std::int64_t bits = std::int64_t(std::int32_t(whole) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// The transfer (the contrast kept) of a Gaussian blur of `variance` (pixels squared) at `frequency`
// (cycles per pixel).
inline double blur_transfer(double variance, double frequency) {
    constexpr double kTwoPiSquared = 2 * 3.14159265358979323846 * 3.14159265358979323846;
    return exp_of_negative(-kTwoPiSquared * variance * frequency * frequency);
}

// The fall of the fringes' modulation at surface points: the projector's blur at the point's distance
// from it and the camera's at its depth, both at the fringe frequency. The camera's blur, in projector
// columns, is its blur in pixels times the columns per camera pixel there: the ratio of the projector's
// focal length over its distance to the camera's over its depth (the surface's slant left out).
class FringeBlur {
public:
    // Each pinhole by its centre and rotation (its frame's axes, in the frame of the points).
    FringeBlur(const CameraModel& camera, const ProjectorModel& projector, const Eigen::Vector3d& camera_centre,
               const Eigen::Matrix3d& camera_rotation, const Eigen::Vector3d& projector_centre,
               const Eigen::Matrix3d& projector_rotation, double period);

    bool sharp() const { return camera_.sharp() && projector_.sharp(); }
    // The fringes' modulation (0 to 1) at `n` world points (x, y, z in point[0..2]).
    void modulation(const double* x, const double* y, const double* z, int n, double* out) const;

private:
    Defocus camera_, projector_;
    Eigen::Vector3d camera_centre_, camera_axis_, projector_centre_, projector_axis_;
    double columns_per_pixel_;  // times the camera depth over the projector distance
    double frequency_;           // the fringes' cycles per projector column
};

}  // namespace zemb
