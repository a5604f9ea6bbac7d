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
    using R = RangeSource;
    // The limits are copied into the rows as numbers, so a table describes the device it was built
    // for and does not follow later changes of the limits. Such rows also carry a RangeSource,
    // which tells describe_options that the numbers come from the device. Keep the two in step
    // when a row's range changes.
    const SensorLimits& s = device.limits;
    // Held as double, the type of OptionField's range, before they go into the braces below. List
    // initialisation refuses to narrow an int variable to double, which is also why most_scans is
    // converted explicitly in its row.
    const double exposure_min = s.exposure_min, exposure_max = s.exposure_max;
// Fills a row's first two fields from one token, so name and offset cannot disagree: AT(gain_3d)
// becomes "gain_3d", offsetof(O, gain_3d). As O is the template's parameter, the same rows give
// each kind its own offsets, and a record lacking a member does not compile. The member's name is
// also its JSON key, so renaming one makes saved files fail on loading.
#define AT(member) #member, offsetof(O, member)
    // Fields are given by position, so a row that needs a late one spells out those before it: the
    // enumerations pass 0, 0 as an unused range, the HDR lists pass {} and nullptr to reach
    // used_entries. The FieldType must match the member's real type, because the record travels as
    // void* and the compiler cannot compare them. capture_mode accepts only modes in both masks:
    // device modes 7 with kind modes 5 leave {1, 4}, and fit_options falls back to the first, 1.
    return {
        {AT(calc_normal), T::Bool, "computes unit normals facing the camera; otherwise they are NaN"},
        {AT(use_auto_noise_removal), T::Bool, "removes clusters of neighbouring points smaller than noise_removal_point_number"},
        {AT(noise_removal_distance), T::Double, "joining distance of the clusters when automatic removal is off (0: none)", 1, 0, 100, R::Fixed, "mm"},
        {AT(noise_removal_point_number), T::Int32, "smallest cluster of points kept", 1, 1, 10000},
        {AT(light_contrast_threshold), T::Int32, "fringe modulation below which a pixel is not measured", 1, 0, 255, R::Fixed, "grey levels"},
        {AT(exposure_time_2d), T::Int32, "exposure of the 2-D image", 1, exposure_min, exposure_max, R::Exposure, "0.1 ms"},
        {AT(exposure_time_3d), T::Int32, "light collected per pattern of the 3-D exposure", 1, exposure_min, exposure_max, R::Exposure, "0.1 ms"},
        {AT(projector_brightness), T::Int32, "projector output: fringe strength and the heat a capture adds", 1, 1, 240},
        {AT(gain_2d), T::Float, "signal gain of the 2-D image", 1, s.gain_min, s.gain_max, R::Gain, "dB"},
        {AT(gain_3d), T::Float, "signal gain of the 3-D exposure, noise included", 1, s.gain_min, s.gain_max, R::Gain, "dB"},
        {AT(hdr_exposure_times), T::Int32, "0: one exposure from the 3-D members; 1 to 3: that many HDR exposures, merged", 1, 0, 3},
        {AT(hdr_exposure_time_content), T::Int32, "exposure time of each HDR exposure", 3, exposure_min, exposure_max, R::Exposure, "0.1 ms", {}, nullptr, "hdr_exposure_times"},
        {AT(hdr_gain_content), T::Float, "gain of each HDR exposure", 3, s.gain_min, s.gain_max, R::Gain, "dB", {}, nullptr, "hdr_exposure_times"},
        {AT(hdr_scan_times_content), T::Int32, "scans of each HDR exposure, multiplied by scan_times", 3, 1, double(most_scans), R::Fixed, "", {}, nullptr, "hdr_exposure_times"},
        {AT(hdr_projector_brightness_content), T::Int32, "projector brightness of each HDR exposure", 3, 1, 240, R::Fixed, "", {}, nullptr, "hdr_exposure_times"},
        {AT(calc_normal_radius), T::UInt32, "neighbourhood of the normals", 1, 1, 50, R::Fixed, "px"},
        {AT(gamma_2d), T::Float, "gamma of the 2-D image", 1, s.gamma_min, s.gamma_max, R::Gamma},
        {AT(gamma_3d), T::Float, "gamma of the pattern images", 1, s.gamma_min, s.gamma_max, R::Gamma},
        {AT(use_projector_capturing_2d_image), T::Bool, "lights the 2-D image with the projector; otherwise the room's light alone"},
        {AT(smoothness), T::Enum, "edge-keeping smoothing of depth along each pixel's ray", 1, 0, 0, R::Fixed, "", {0, 1, 2, 3}, "SmoothnessLevel"},
        {AT(downsample_distance), T::Double, "one point per cube of this side (0: off)", 1, 0, 50, R::Fixed, "mm"},
        {AT(capture_mode), T::Enum, "the sequence of pictures projected (its time) against depth noise and the errors of light from other surfaces", 1, 0, 0, R::CaptureModes, "", mode_values(device.capture_modes & modes), "CaptureMode"},
        {AT(confidence_threshold), T::Double, "drops points whose confidence is below it", 1, 0, 1},
        {AT(roi), T::Roi, "the sensor region measured: all zero for the whole sensor"},
        {AT(bilateral_filter_kernal_size), T::Int32, "window of a bilateral filter of depth (0: off)", 1, 0, 31, R::Fixed, "px"},
        {AT(bilateral_filter_depth_sigma), T::Double, "depth width of the bilateral filter chosen by hand (0: automatic)", 1, 0, 100, R::Fixed, "mm"},
        {AT(bilateral_filter_space_sigma), T::Double, "space width of the bilateral filter chosen by hand (0: automatic)", 1, 0, 100, R::Fixed, "px"},
        {AT(scan_times), T::Int32, "repeated scans averaged: depth noise falls as 1 / sqrt(n)", 1, 1, 16},
        {AT(use_auto_bilateral_filter), T::Bool, "chooses the bilateral filter's widths; otherwise the two sigmas"},
        {AT(reflection_filter_threshold), T::Int32, "drops reflection outliers of shiny surfaces (0: off)", 1, 0, 100},
        {AT(smooth_sigma), T::Double, "spatial Gaussian width of the smoothing", 1, 0, 10, R::Fixed, "px"},
        {AT(enable_2d_in_capture), T::Bool, "takes a separate 2-D exposure; otherwise the image of the first 3-D exposure"},
    };
#undef AT
}

}  // namespace zemb
