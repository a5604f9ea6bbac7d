#include "world/radiometry.h"

#include <algorithm>
#include <cmath>

namespace zemb {

Radiometry::Radiometry(const VirtualDevice& device, const RenderSettings& s)
    : scale_(kGreyPerLight * s.exposure_time / 11.0 * std::pow(10.0, s.gain / 20.0)),
      brightness_(s.projector_brightness / 255.0),
      reference_distance_(0.5 * (device.working_distance_near_mm + device.working_distance_far_mm)),
      gamma_(s.gamma),
      contrast_threshold_(s.light_contrast_threshold),
      depth_noise_(kDepthNoise * s.noise_factor / std::sqrt(double(std::max(1, s.scan_times)))),
      lights_image_(s.projector_lights_image) {
    switch (s.projector_color) {
        case Zemb::ProjectorColor_Red: colour_ = {1, 0, 0}; break;
        case Zemb::ProjectorColor_Green: colour_ = {0, 1, 0}; break;
        case Zemb::ProjectorColor_Blue: colour_ = {0, 0, 1}; break;
        default: colour_ = {1, 1, 1}; break;
    }
    mono_colour_ = 1.0 / colour_.sum();
}

Shading Radiometry::shade(const Eigen::Vector3d& albedo, const Surface& surface, const Eigen::Vector3d& normal,
                          const Eigen::Vector3d& to_eye, const Eigen::Vector3d& to_projector, bool lit) const {
    Shading s;
    s.ambient = scale_ * kAmbientLight * albedo;
    s.mono_ambient = s.ambient.mean();
    if (!lit || brightness_ == 0) return s;
    const double distance = to_projector.norm();
    const Eigen::Vector3d to_light = to_projector / distance;
    const double falloff = brightness_ * (reference_distance_ / distance) * (reference_distance_ / distance);
    const double cosine = std::max(0.0, normal.dot(to_light));
    Eigen::Vector3d reflected = albedo * (cosine * falloff);
    if (surface.specular > 0) {
        const Eigen::Vector3d mirror = 2 * normal.dot(to_light) * normal - to_light;
        const double alignment = std::max(0.0, mirror.dot(to_eye));
        reflected += Eigen::Vector3d::Constant(surface.specular * std::pow(alignment, surface.shininess) * falloff);
        s.outlier_chance = std::min(0.5, surface.specular * std::pow(alignment, surface.shininess / 8));
    }
    s.projected = scale_ * reflected.cwiseProduct(colour_);
    s.mono_projected = s.projected.sum() * mono_colour_;
    s.modulation = 0.5 * s.mono_projected;
    return s;
}

void Radiometry::expose(const Shading& shade, unsigned char* out, int channels, Random* random, double pattern) const {
    const double lit = lights_image_ ? pattern : 0.0;
    for (int c = 0; c < channels; ++c) {
        double value = channels == 1 ? shade.mono_ambient + lit * shade.mono_projected
                                     : shade.ambient[c] + lit * shade.projected[c];
        if (random) value += std::sqrt(kReadNoise * kReadNoise + kShotNoise * std::max(0.0, value)) * random->normal();
        value = std::clamp(value, 0.0, 255.0);
        if (gamma_ != 1.0) value = 255.0 * std::pow(value / 255.0, 1.0 / gamma_);
        out[c] = static_cast<unsigned char>(value + 0.5);
    }
}

bool Radiometry::measurable(const Shading& shade) const {
    return shade.modulation >= contrast_threshold_ && shade.modulation > 0 &&
           shade.mono_ambient + shade.mono_projected < 255.0;
}

double Radiometry::noisy_depth(double z, const Shading& shade, Random& random) const {
    if (shade.outlier_chance > 0 && random.uniform() < shade.outlier_chance)
        return z + (random.uniform() < 0.5 ? -1 : 1) * (1.0 + 7.0 * random.uniform());
    return z + depth_noise_ * z * z * std::sqrt(100.0 / shade.modulation) * random.normal();
}

}  // namespace zemb
