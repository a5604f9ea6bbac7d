// The capture option members both camera kinds' records have, with the ranges a device accepts. Each
// kind's table is these plus its own members; the records differ only in where the members lie.
#pragma once

#include <cstddef>

#include "cameras/options/option_fields.h"
#include "system/device_model.h"

namespace zemb {

// The capture modes of a mask, as values an Enum field accepts.
std::vector<std::uint32_t> mode_values(std::uint32_t mask);

// `modes`: the capture modes this kind can use on `device`; `most_scans`: the largest entry of
// hdr_scan_times_content the kind's record accepts.
template <typename O>
OptionTable shared_option_fields(const VirtualDevice& device, std::uint32_t modes, int most_scans) {
    using T = FieldType;
    const SensorLimits& s = device.limits;
    const double exposure_min = s.exposure_min, exposure_max = s.exposure_max;
#define AT(member) #member, offsetof(O, member)
    return {
        {AT(calc_normal), T::Bool, 1},
        {AT(use_auto_noise_removal), T::Bool, 1},
        {AT(noise_removal_distance), T::Double, 1, 0, 100},
        {AT(noise_removal_point_number), T::Int32, 1, 1, 10000},
        {AT(light_contrast_threshold), T::Int32, 1, 0, 255},
        {AT(exposure_time_2d), T::Int32, 1, exposure_min, exposure_max},
        {AT(exposure_time_3d), T::Int32, 1, exposure_min, exposure_max},
        {AT(projector_brightness), T::Int32, 1, 1, 240},
        {AT(gain_2d), T::Float, 1, s.gain_min, s.gain_max},
        {AT(gain_3d), T::Float, 1, s.gain_min, s.gain_max},
        {AT(hdr_exposure_times), T::Int32, 1, 0, 3},
        {AT(hdr_exposure_time_content), T::Int32, 3, exposure_min, exposure_max, {}, "hdr_exposure_times"},
        {AT(hdr_gain_content), T::Float, 3, s.gain_min, s.gain_max, {}, "hdr_exposure_times"},
        {AT(hdr_scan_times_content), T::Int32, 3, 1, double(most_scans), {}, "hdr_exposure_times"},
        {AT(hdr_projector_brightness_content), T::Int32, 3, 1, 240, {}, "hdr_exposure_times"},
        {AT(calc_normal_radius), T::UInt32, 1, 1, 50},
        {AT(gamma_2d), T::Float, 1, s.gamma_min, s.gamma_max},
        {AT(gamma_3d), T::Float, 1, s.gamma_min, s.gamma_max},
        {AT(use_projector_capturing_2d_image), T::Bool, 1},
        {AT(smoothness), T::Enum, 1, 0, 0, {0, 1, 2, 3}},
        {AT(downsample_distance), T::Double, 1, 0, 50},
        {AT(capture_mode), T::Enum, 1, 0, 0, mode_values(device.capture_modes & modes)},
        {AT(confidence_threshold), T::Double, 1, 0, 1},
        {AT(roi), T::Roi, 1},
        {AT(bilateral_filter_kernal_size), T::Int32, 1, 0, 31},
        {AT(bilateral_filter_depth_sigma), T::Double, 1, 0, 100},
        {AT(bilateral_filter_space_sigma), T::Double, 1, 0, 100},
        {AT(scan_times), T::Int32, 1, 1, 16},
        {AT(use_auto_bilateral_filter), T::Bool, 1},
        {AT(reflection_filter_threshold), T::Int32, 1, 0, 100},
        {AT(smooth_sigma), T::Double, 1, 0, 10},
        {AT(enable_2d_in_capture), T::Bool, 1},
    };
#undef AT
}

}  // namespace zemb
