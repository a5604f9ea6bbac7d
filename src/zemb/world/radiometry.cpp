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

}  // namespace zemb
