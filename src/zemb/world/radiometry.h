// Light, sensor and measurement: how bright a surface point looks to a camera under ambient light and
// the projector, whether its fringes can be measured, and how noisy that measurement is. docs/virtual.md
// states the model and its constants.
#pragma once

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

    // Writes the pixel's `channels` bytes; with `random`, adds sensor noise first. `pattern` scales the
    // projector's light (1: fully lit, as for the 2-D image).
    void expose(const Shading& shade, unsigned char* out, int channels, Random* random, double pattern = 1.0) const;

    // Fringes strong enough, and no pattern image saturated.
    bool measurable(const Shading& shade) const;

    // The measured depth of a point at depth z: Gaussian depth noise, or on shiny surfaces now and then
    // a reflection outlier.
    double noisy_depth(double z, const Shading& shade, Random& random) const;

    double confidence(const Shading& shade) const { return shade.modulation / (shade.modulation + 20.0); }

    // Projector light on the 2-D image (false: ambient light only).
    bool projector_lights_image() const { return lights_image_; }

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

}  // namespace zemb
