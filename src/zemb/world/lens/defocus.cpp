/*
 * Turns lens settings into blur, and blur into the contrast that projected fringes keep at points
 * in space. One part reduces a lens to a scale, an inverse focus distance and a fixed spread, from
 * which the variance at a depth follows. The other holds such a lens for camera and projector,
 * adds both variances in projector columns and takes the Gaussian's transfer at the fringe
 * frequency.
 */
#include "world/lens/defocus.h"

#include <algorithm>

#include "world/render/lane_code.h"

namespace zemb {

Defocus::Defocus(const LensFocus& lens, double fx) : spread_variance_(lens.spread_px * lens.spread_px) {
    // Without a positive f-number and focus distance the scale stays 0, so depth adds no blur and
    // only the spread remains.
    if (!(lens.f_number > 0) || !(lens.focus_mm > 0)) return;
    // Pixels times micrometres, brought to millimetres. With fx 2000, 5 um pixels, f-number 2 and
    // focus 510 mm: focal length 10 mm, aperture 5 mm, scale_ 2000 * 5 * 510 / 500 = 10200. At
    // 1020 mm the circle is then 10200 * (1/510 - 1/1020) = 10 pixels wide.
    const double focal_mm = fx * lens.pixel_um * 1e-3;
    const double aperture_mm = focal_mm / lens.f_number;
    // A lens focused nearer than its focal length images nothing sharp: such a focus is refused by the
    // catalogue, so the factor stays finite and positive.
    scale_ = fx * aperture_mm * lens.focus_mm / std::max(lens.focus_mm - focal_mm, 1e-9);
    inverse_focus_ = 1.0 / lens.focus_mm;
}

FringeBlur::FringeBlur(const CameraModel& camera, const ProjectorModel& projector, const Eigen::Vector3d& camera_centre,
                       const Eigen::Matrix3d& camera_rotation, const Eigen::Vector3d& projector_centre,
                       const Eigen::Matrix3d& projector_rotation, double period)
    : camera_(camera.lens, camera.fx),
      projector_(projector.lens, projector.fx),
      camera_centre_(camera_centre),
      camera_axis_(camera_rotation.col(2)),
      projector_centre_(projector_centre),
      projector_axis_(projector_rotation.col(2)),
      columns_per_pixel_(projector.fx / camera.fx),
      frequency_(1.0 / period) {}

ZEMB_LANE_LOOPS void FringeBlur::modulation(const double* x, const double* y, const double* z, int n,
                                            double* out) const {
    constexpr double kTwoPiSquared = 2 * 3.14159265358979323846 * 3.14159265358979323846;
    // A variance of 4 columns squared at a period of 16 columns gives an exponent of -19.74 * 4 /
    // 256 = -0.31, a modulation of about 0.73.
    const double scale = -kTwoPiSquared * frequency_ * frequency_;
    const double cx = camera_centre_.x(), cy = camera_centre_.y(), cz = camera_centre_.z();
    const double ax = camera_axis_.x(), ay = camera_axis_.y(), az = camera_axis_.z();
    const double px = projector_centre_.x(), py = projector_centre_.y(), pz = projector_centre_.z();
    const double bx = projector_axis_.x(), by = projector_axis_.y(), bz = projector_axis_.z();
    // In runs of lanes: the exponents first, then their exponentials, each loop in vector code.
    constexpr int kRun = 256;
    alignas(64) double exponent[kRun];
    alignas(64) double seen[kRun];
    for (int first = 0; first < n; first += kRun) {
        const int count = n - first < kRun ? n - first : kRun;
        for (int j = 0; j < count; ++j) {
            const int i = first + j;
            const double depth = (x[i] - cx) * ax + (y[i] - cy) * ay + (z[i] - cz) * az;
            const double distance = (x[i] - px) * bx + (y[i] - py) * by + (z[i] - pz) * bz;
            const double inverse_depth = 1.0 / depth, inverse_distance = 1.0 / distance;
            // Projector columns per camera pixel at this point; it is squared below because it
            // scales a variance.
            const double g = columns_per_pixel_ * depth * inverse_distance;
            const double columns_variance =
                projector_.variance_at_inverse(inverse_distance) + g * g * camera_.variance_at_inverse(inverse_depth);
            const bool valid = depth > 0 && distance > 0;  // lanes without a surface keep their light
            // An invalid lane may have divided by zero above; its result is dropped here, so the
            // exponential receives only values of zero or less, as it requires.
            exponent[j] = valid ? scale * columns_variance : 0.0;
            seen[j] = valid ? 1.0 : 0.0;
        }
        for (int j = 0; j < count; ++j) out[first + j] = exp_of_negative(exponent[j]);
        for (int j = 0; j < count; ++j) out[first + j] = seen[j] != 0 ? out[first + j] : 1.0;
    }
}

}  // namespace zemb
