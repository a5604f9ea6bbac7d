/*
 * Holds a single list of titled groups for both camera kinds, built on the first call and shared
 * by all callers. The members are plain text that has to equal the names the option tables make
 * from the record's members, so the compiler does not notice a misspelt or renamed one.
 */
#include "cameras/options/option_groups.h"

namespace zemb {

const std::vector<OptionGroup>& option_groups() {
    // Initialised once, even when threads call at the same time, and never changed afterwards, so
    // the returned reference stays good while the program runs. A group may mix kinds:
    // filter_range is in the X1 table only, edge_noise_reduction_threshold in the X2 table only.
    static const std::vector<OptionGroup> groups = {
        {"3-D exposure",
         {"exposure_time_3d", "gain_3d", "gamma_3d", "projector_brightness", "scan_times", "capture_mode",
          "projector_color"}},
        {"HDR",
         {"hdr_exposure_times", "hdr_exposure_time_content", "hdr_gain_content", "hdr_scan_times_content",
          "hdr_projector_brightness_content"}},
        {"Point filters",
         {"light_contrast_threshold", "confidence_threshold", "reflection_filter_threshold", "phase_filter_range",
          "filter_range", "edge_noise_reduction_threshold"}},
        {"Noise removal", {"use_auto_noise_removal", "noise_removal_distance", "noise_removal_point_number"}},
        {"Smoothing",
         {"smoothness", "smooth_sigma", "bilateral_filter_kernal_size", "use_auto_bilateral_filter",
          "bilateral_filter_depth_sigma", "bilateral_filter_space_sigma"}},
        {"Downsampling and normals", {"downsample_distance", "calc_normal", "calc_normal_radius"}},
        {"Region and frame", {"roi", "truncate_z_min", "truncate_z_max", "transform_to_camera"}},
        {"2-D image",
         {"exposure_time_2d", "gain_2d", "gamma_2d", "use_projector_capturing_2d_image", "enable_2d_in_capture"}},
        {"Two cameras", {"correspond2d", "pointcloud_completion"}},
        {"Fixed line scan",
         {"line_scanner_laser_position", "line_scanner_scan_time_ms", "line_scanner_exposure_time_us",
          "line_scanner_min_distance", "line_scanner_max_distance", "line_scanner_brightness_threshold"}},
    };
    return groups;
}

}  // namespace zemb
