// The capture parameters of the option members both camera kinds' records have. Each kind adds its own
// members to what this gives.
#pragma once

#include "cameras/capture/params.h"

namespace zemb {

// Works for any record type with these member names. It copies values without checking them and
// settles the automatic choices, so later steps see plain numbers.
template <typename Options>
CaptureParams shared_capture_params(const Options& o) {
    CaptureParams p;
    // The list ends up with at least one exposure: zero HDR exposures means a single one from the
    // plain members.
    if (o.hdr_exposure_times == 0) {
        p.exposures.push_back({o.exposure_time_3d, o.gain_3d, o.projector_brightness, o.scan_times});
    } else {
        // An HDR exposure's own scan count is multiplied by the general one: 2 scans with
        // scan_times 3 make 6.
        for (int i = 0; i < o.hdr_exposure_times; ++i)
            p.exposures.push_back({o.hdr_exposure_time_content[i], o.hdr_gain_content[i],
                                   o.hdr_projector_brightness_content[i], o.hdr_scan_times_content[i] * o.scan_times});
    }
    p.gamma_3d = o.gamma_3d;
    p.mode = o.capture_mode;
    p.light_contrast_threshold = o.light_contrast_threshold;
    p.confidence_threshold = o.confidence_threshold;
    p.roi = o.roi;
    // Automatic removal turns the filter on with distance 0. A distance set by hand must be above
    // 0 to turn it on, so the two cases stay distinguishable.
    p.noise_removal = o.use_auto_noise_removal || o.noise_removal_distance > 0;
    p.noise_distance = o.use_auto_noise_removal ? 0.0 : o.noise_removal_distance;
    p.noise_points = o.noise_removal_point_number;
    // Anti-inter-reflection mode filters reflections even when no threshold is set.
    p.reflection_threshold = o.reflection_filter_threshold > 0                              ? o.reflection_filter_threshold
                             : o.capture_mode == Zemb::CaptureMode_AntiInterReflection ? 10
                                                                                       : 0;
    p.smoothness = int(o.smoothness);
    p.smooth_sigma = o.smooth_sigma;
    p.bilateral_kernel = o.bilateral_filter_kernal_size;
    p.bilateral_auto = o.use_auto_bilateral_filter;
    // A depth sigma of 0 makes bilateral_depth derive it from each point's depth, so automatic
    // mode overrides a value set by hand.
    p.bilateral_depth_sigma = o.use_auto_bilateral_filter ? 0.0 : o.bilateral_filter_depth_sigma;
    p.bilateral_space_sigma = o.use_auto_bilateral_filter ? 0.0 : o.bilateral_filter_space_sigma;
    p.downsample_distance = o.downsample_distance;
    p.normals = o.calc_normal;
    p.normal_radius = int(o.calc_normal_radius);
    p.separate_2d = o.enable_2d_in_capture;
    // The 2-D image shares the plain projector brightness, even in HDR, and takes a single scan.
    p.exposure_2d = {o.exposure_time_2d, o.gain_2d, o.projector_brightness, 1};
    p.gamma_2d = o.gamma_2d;
    p.projector_lights_2d = o.use_projector_capturing_2d_image;
    return p;
}

}  // namespace zemb
