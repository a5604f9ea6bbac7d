// One exposure's renderer settings from a capture option record. Both camera kinds' records name these
// members alike, so one template serves them.
#pragma once

#include "world/render.h"

namespace zemb {

// The capture mode's trade of time against depth noise (Normal = 1): more patterns, less noise.
double capture_mode_noise(Zemb::CaptureMode mode);

// The 3-D exposure of `o` (its 2-D exposure when `image_only`).
template <typename Options>
RenderSettings exposure_settings(const Options& o, bool image_only) {
    RenderSettings s;
    s.exposure_time = image_only ? o.exposure_time_2d : o.exposure_time_3d;
    s.gain = image_only ? o.gain_2d : o.gain_3d;
    s.gamma = image_only ? o.gamma_2d : o.gamma_3d;
    s.projector_brightness = image_only && !o.use_projector_capturing_2d_image ? 0 : o.projector_brightness;
    s.projector_lights_image = o.use_projector_capturing_2d_image;
    s.scan_times = o.scan_times;
    s.noise_factor = capture_mode_noise(o.capture_mode);
    s.light_contrast_threshold = o.light_contrast_threshold;
    s.roi = o.roi;
    s.want_points = !image_only;
    return s;
}

}  // namespace zemb
