#include "cameras/options/x2_options.h"

#include <cstddef>

#include "cameras/options/shared_options.h"
#include "zemb/x2.h"

namespace zemb {

OptionTable x2_option_table(const VirtualDevice& device) {
    using O = Zemb::X2::CaptureOptions;
    using T = FieldType;
    OptionTable table = shared_option_fields<O>(device, kX2CaptureModes, 8);
#define AT(member) #member, offsetof(O, member)
    table.insert(table.end(),
                 {
                     {AT(transform_to_camera), T::Enum, 1, 0, 0, {Zemb::CameraID_Left, Zemb::CameraID_Right}},
                     {AT(edge_noise_reduction_threshold), T::Int32, 1, 0, 10},
                     {AT(projector_color), T::Enum, 1, 0, 0, mode_values(device.projector_colors)},
                     {AT(correspond2d), T::Bool, 1},
                     {AT(pointcloud_completion), T::Bool, 1},
                     {AT(line_scanner_scan_time_ms), T::Int32, 1, 10, 60000},
                     {AT(line_scanner_exposure_time_us), T::Int32, 1, 10, 100000},
                     {AT(line_scanner_min_distance), T::Int32, 1, 0, 100000},
                     {AT(line_scanner_max_distance), T::Int32, 1, 0, 100000},
                     {AT(line_scanner_laser_position), T::UInt16, 1, 0, 65535},
                     {AT(line_scanner_brightness_threshold), T::Int32, 1, 0, 255},
                 });
#undef AT
    return table;
}

}  // namespace zemb
