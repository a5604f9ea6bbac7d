#include "world/lens/defocus.h"

#include <algorithm>

#include "world/render/lane_code.h"

namespace zemb {

Defocus::Defocus(const LensFocus& lens, double fx) : spread_variance_(lens.spread_px * lens.spread_px) {
    if (!(lens.f_number > 0) || !(lens.focus_mm > 0)) return;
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
    const double cx = camera_centre_.x(), cy = camera_centre_.y(), cz = camera_centre_.z();
    const double ax = camera_axis_.x(), ay = camera_axis_.y(), az = camera_axis_.z();
    const double px = projector_centre_.x(), py = projector_centre_.y(), pz = projector_centre_.z();
    const double bx = projector_axis_.x(), by = projector_axis_.y(), bz = projector_axis_.z();
    for (int i = 0; i < n; ++i) {
        const double depth = (x[i] - cx) * ax + (y[i] - cy) * ay + (z[i] - cz) * az;
        const double distance = (x[i] - px) * bx + (y[i] - py) * by + (z[i] - pz) * bz;
        const double g = columns_per_pixel_ * depth / distance;
        const double columns_variance = projector_.variance(distance) + g * g * camera_.variance(depth);
        const double m = blur_transfer(columns_variance, frequency_);
        out[i] = depth > 0 && distance > 0 && m > 0 ? m : 1.0;  // lanes without a surface keep their light
    }
}

}  // namespace zemb
