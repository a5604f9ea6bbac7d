// Light, sensor and measurement: how bright a surface point looks to a camera under ambient light and
// the projector, whether its fringes can be measured, and how noisy that measurement is. docs/virtual.md
// states the model and its constants.
#pragma once

#include <algorithm>
#include <cmath>

#include <Eigen/Core>

#include "system/device_model.h"
#include "world/noise.h"
#include "world/render.h"
#include "world/scene.h"

namespace zemb {

// One surface point as the camera sees it, in grey levels before noise, gamma and rounding.
struct Shading {
    Eigen::Vector3d ambient = Eigen::Vector3d::Zero();    // red, green, blue under ambient light alone
    Eigen::Vector3d projected = Eigen::Vector3d::Zero();  // what the fully lit projector adds
    double mono_ambient = 0, mono_projected = 0;          // the same for a monochrome sensor
    double modulation = 0;       // fringe amplitude, grey levels
    double outlier_chance = 0;   // probability of a reflection outlier (shiny surfaces)
    bool steep = false;          // seen too obliquely for fringes
};

class Radiometry {
public:
    Radiometry(const VirtualDevice& device, const RenderSettings& settings);

    // `to_eye` is a unit vector; `to_projector` is the vector from the point to the projector.
    Shading shade(const Eigen::Vector3d& albedo, const Surface& surface, const Eigen::Vector3d& normal,
                  const Eigen::Vector3d& to_eye, const Eigen::Vector3d& to_projector, bool lit) const;

    // Writes the pixel's `channels` bytes; with `random`, adds sensor noise first. `projector_share`
    // scales the projector's light: 0 or 1 for the 2-D image (image_projector_share()), the pattern's
    // value there for a pattern image.
    void expose(const Shading& shade, unsigned char* out, int channels, Random* random, double projector_share) const;

    // Fringes strong enough, and no pattern image saturated.
    bool measurable(const Shading& shade) const;

    // The measured depth of a point at depth z: Gaussian depth noise, or on shiny surfaces now and then
    // a reflection outlier.
    double noisy_depth(double z, const Shading& shade, Random& random) const;

    double confidence(const Shading& shade) const { return shade.modulation / (shade.modulation + 20.0); }

    // The projector's share of the 2-D image: 1 under its light, 0 under ambient light only.
    double image_projector_share() const { return lights_image_ ? 1.0 : 0.0; }

private:
    double scale_;          // grey levels per unit of reflected light
    double brightness_;     // projector, 0..1
    Eigen::Vector3d colour_;  // which of red, green, blue the projector emits
    double mono_colour_;    // 1 / number of colours it emits
    double reference_distance_;
    double gamma_;
    double contrast_threshold_;
    double depth_noise_;    // sigma at 1 mm depth with modulation 100 grey levels, after averaging
    bool lights_image_;
};

// The constants of the model.
constexpr double kAmbientLight = 0.06;        // ambient irradiance relative to the full projector at its
                                              // reference distance
constexpr double kGreyPerLight = 240.0;       // grey levels of a white (albedo 1) surface fully lit at the
                                              // reference distance, exposure 11, gain 0 dB
constexpr double kDepthNoise = 1e-7;          // sigma = kDepthNoise * z^2 * sqrt(100 / modulation) mm
constexpr double kReadNoise = 0.6;            // sensor noise: sqrt(read^2 + shot * value) grey levels
constexpr double kShotNoise = 0.02;

// The per-pixel steps, inline: the renderer calls them for every pixel of a frame.

inline Shading Radiometry::shade(const Eigen::Vector3d& albedo, const Surface& surface, const Eigen::Vector3d& normal,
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

inline void Radiometry::expose(const Shading& shade, unsigned char* out, int channels, Random* random,
                               double lit) const {
    // Values first, bytes last: a store through `out` may alias anything, the generator's state included.
    unsigned char bytes[3];
    for (int c = 0; c < channels; ++c) {
        double value = channels == 1 ? shade.mono_ambient + lit * shade.mono_projected
                                     : shade.ambient[c] + lit * shade.projected[c];
        if (random) value += std::sqrt(kReadNoise * kReadNoise + kShotNoise * std::max(0.0, value)) * random->normal();
        value = std::clamp(value, 0.0, 255.0);
        if (gamma_ != 1.0) value = 255.0 * std::pow(value / 255.0, 1.0 / gamma_);
        bytes[c] = static_cast<unsigned char>(value + 0.5);
    }
    for (int c = 0; c < channels; ++c) out[c] = bytes[c];
}

inline bool Radiometry::measurable(const Shading& shade) const {
    return shade.modulation >= contrast_threshold_ && shade.modulation > 0 &&
           shade.mono_ambient + shade.mono_projected < 255.0;
}

inline double Radiometry::noisy_depth(double z, const Shading& shade, Random& random) const {
    if (shade.outlier_chance > 0 && random.uniform() < shade.outlier_chance)
        return z + (random.uniform() < 0.5 ? -1 : 1) * (1.0 + 7.0 * random.uniform());
    return z + depth_noise_ * z * z * std::sqrt(100.0 / shade.modulation) * random.normal();
}

}  // namespace zemb
