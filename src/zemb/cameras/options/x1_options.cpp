/*
 * Builds the X1 table from the shared rows, laid over the X1 record, followed by the rows that are
 * not shared. transform_to_camera is among the latter because it is a Bool here and an Enum for
 * the X2.
 */
#include "cameras/options/x1_options.h"

#include <cstddef>

#include "cameras/options/shared_options.h"
#include "zemb/x1.h"

namespace zemb {

OptionTable x1_option_table(const VirtualDevice& device) {
    using O = Zemb::X1::CaptureOptions;
    using T = FieldType;
    using R = RangeSource;
    // Each entry of hdr_scan_times_content may be at most 4 on this kind.
    OptionTable table = shared_option_fields<O>(device, kX1CaptureModes, 4);
#define AT(member) #member, offsetof(O, member)
    // truncate_z_min names truncate_z_max as its at_most, so -5 with -10 is refused although both
    // are within their own ranges.
    table.insert(table.end(),
                 {
                     {AT(transform_to_camera), T::Bool, "points in the capturing camera's frame; otherwise in the device frame"},
                     {AT(filter_range), T::Int32, "the edge filter: drops points that continue their neighbours' surface in fewer than two directions, within 5 sigma of the depth noise and this (0: off)", 1, 0, 100, R::Fixed, "mm"},
                     {AT(phase_filter_range), T::Int32, "drops points whose phase quality is below range / 40", 1, 0, 30},
                     {AT(truncate_z_min), T::Double, "points with camera-frame z below are dropped", 1, -100000, 100000, R::Fixed, "mm", {}, nullptr, nullptr, "truncate_z_max"},
                     {AT(truncate_z_max), T::Double, "points with camera-frame z above are dropped", 1, -100000, 100000, R::Fixed, "mm"},
                 });
#undef AT
    return table;
}

}  // namespace zemb
