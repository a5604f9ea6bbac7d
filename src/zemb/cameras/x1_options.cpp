/*
 * Describes each X1 capture option as a table row holding its name, its byte offset in the public
 * struct, its type, its element count and its limits. The exposure, gain and gamma limits come
 * from the device's sensor and the capture modes from its mode mask, so the table has to be built
 * per device; the other ranges are fixed here.
 */
#include "cameras/x1_options.h"

#include <cstddef>

#include "zemb/x1.h"

namespace zemb {

// Splits a mask into its single bits, lowest first: 0b1011 gives 1, 2, 8, and 0 gives an empty
// list.
std::vector<std::uint32_t> mode_values(std::uint32_t mask) {
    std::vector<std::uint32_t> values;
    // The test for 0 ends the loop when the mask has bit 31 set: the shift then pushes the bit
    // out, and 0 <= mask would hold forever.
    for (std::uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if (mask & bit) values.push_back(bit);
    return values;
}

OptionTable x1_option_table(const VirtualDevice& device) {
    using O = Zemb::X1::CaptureOptions;
    using T = FieldType;
    const SensorLimits& s = device.limits;
    const double exposure_min = s.exposure_min, exposure_max = s.exposure_max;
// Expands to two initialisers, the name and the offset, so one spelling of the member yields both
// and they cannot disagree. It needs the alias O in scope.
#define AT(member) #member, offsetof(O, member)
    return {
        {AT(calc_normal), T::Bool, 1},
        {AT(transform_to_camera), T::Bool, 1},
        {AT(filter_range), T::Int32, 1, 0, 100},
        {AT(use_auto_noise_removal), T::Bool, 1},
        {AT(noise_removal_distance), T::Double, 1, 0, 100},
        {AT(noise_removal_point_number), T::Int32, 1, 1, 10000},
        {AT(light_contrast_threshold), T::Int32, 1, 0, 255},
        {AT(phase_filter_range), T::Int32, 1, 0, 30},
        {AT(exposure_time_2d), T::Int32, 1, exposure_min, exposure_max},
        {AT(exposure_time_3d), T::Int32, 1, exposure_min, exposure_max},
        {AT(projector_brightness), T::Int32, 1, 1, 240},
        {AT(gain_2d), T::Float, 1, s.gain_min, s.gain_max},
        {AT(gain_3d), T::Float, 1, s.gain_min, s.gain_max},
        {AT(hdr_exposure_times), T::Int32, 1, 0, 3},
        {AT(hdr_exposure_time_content), T::Int32, 3, exposure_min, exposure_max, {}, "hdr_exposure_times"},
        {AT(hdr_gain_content), T::Float, 3, s.gain_min, s.gain_max, {}, "hdr_exposure_times"},
        {AT(hdr_scan_times_content), T::Int32, 3, 1, 4, {}, "hdr_exposure_times"},
        {AT(hdr_projector_brightness_content), T::Int32, 3, 1, 240, {}, "hdr_exposure_times"},
        {AT(calc_normal_radius), T::UInt32, 1, 1, 50},
        {AT(gamma_2d), T::Float, 1, s.gamma_min, s.gamma_max},
        {AT(gamma_3d), T::Float, 1, s.gamma_min, s.gamma_max},
        {AT(use_projector_capturing_2d_image), T::Bool, 1},
        {AT(smoothness), T::Enum, 1, 0, 0, {0, 1, 2, 3}},
        {AT(downsample_distance), T::Double, 1, 0, 50},
        {AT(capture_mode), T::Enum, 1, 0, 0, mode_values(device.capture_modes & kX1CaptureModes)},
        {AT(confidence_threshold), T::Double, 1, 0, 1},
        {AT(roi), T::Roi, 1},
        {AT(truncate_z_min), T::Double, 1, -100000, 100000},
        {AT(truncate_z_max), T::Double, 1, -100000, 100000},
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
