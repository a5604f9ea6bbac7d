/*
 * Builds the X2 table in two steps: the shared rows with the X2 record's offsets, then the rows
 * for the reference camera, the projector colour, the two-camera maps and the fixed line scan. The
 * result depends on the device through its sensor limits, its capture modes and its projector
 * colours.
 */
#include "cameras/options/x2_options.h"

#include <cstddef>

#include "cameras/options/shared_options.h"
#include "zemb/x2.h"

namespace zemb {

OptionTable x2_option_table(const VirtualDevice& device) {
    using O = Zemb::X2::CaptureOptions;
    using T = FieldType;
    using R = RangeSource;
    // Each entry of hdr_scan_times_content may be up to 8 here, against 4 for the X1.
    OptionTable table = shared_option_fields<O>(device, kX2CaptureModes, 8);
#define AT(member) #member, offsetof(O, member)
    // The accepted projector colours are the set bits of the device's mask, so a device with one
    // colour accepts that value alone. The two line scan distances are not tied by at_most: 0 as
    // the maximum means no bound, so a minimum of 500 with a maximum of 0 is a valid pair that
    // such a tie would refuse.
    table.insert(table.end(),
                 {
                     {AT(transform_to_camera), T::Enum, "the reference camera: the frame and size of the point map and the maps", 1, 0, 0, R::Fixed, "", {Zemb::CameraID_Left, Zemb::CameraID_Right}, "CameraID"},
                     {AT(edge_noise_reduction_threshold), T::Int32, "removes the blends of pixels straddling a depth edge, runs up to this long, and the stereo points the projector disagrees with (0: off)", 1, 0, 10, R::Fixed, "px"},
                     {AT(projector_color), T::Enum, "the colour the projector measures and lights the image with", 1, 0, 0, R::ProjectorColors, "", mode_values(device.projector_colors), "ProjectorColor"},
                     {AT(correspond2d), T::Bool, "fills the correspondence map: where the partner camera sees each measured point"},
                     {AT(pointcloud_completion), T::Bool, "fills what only the reference camera sees from its measurement with the projector alone"},
                     {AT(line_scanner_scan_time_ms), T::Int32, "wall time of one sweep of the fixed line scan", 1, 10, 60000, R::Fixed, "ms"},
                     {AT(line_scanner_exposure_time_us), T::Int32, "exposure of each line of the fixed line scan", 1, 10, 100000, R::Fixed, "us"},
                     {AT(line_scanner_min_distance), T::Int32, "camera-frame z below which the fixed line scan measures nothing (0: no bound)", 1, 0, 100000, R::Fixed, "mm"},
                     {AT(line_scanner_max_distance), T::Int32, "camera-frame z above which the fixed line scan measures nothing (0: no bound)", 1, 0, 100000, R::Fixed, "mm"},
                     {AT(line_scanner_laser_position), T::UInt16, "where across the projector's field the fixed line scan's laser line starts", 1, 0, 65535},
                     {AT(line_scanner_brightness_threshold), T::Int32, "line brightness below which a pixel of the fixed line scan is not measured", 1, 0, 255, R::Fixed, "grey levels"},
                 });
#undef AT
    return table;
}

}  // namespace zemb
