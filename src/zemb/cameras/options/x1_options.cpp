#include "cameras/options/x1_options.h"

#include <cstddef>

#include "cameras/options/shared_options.h"
#include "zemb/x1.h"

namespace zemb {

OptionTable x1_option_table(const VirtualDevice& device) {
    using O = Zemb::X1::CaptureOptions;
    using T = FieldType;
    OptionTable table = shared_option_fields<O>(device, kX1CaptureModes, 4);
#define AT(member) #member, offsetof(O, member)
    table.insert(table.end(), {
                                  {AT(transform_to_camera), T::Bool, 1},
                                  {AT(filter_range), T::Int32, 1, 0, 100},
                                  {AT(phase_filter_range), T::Int32, 1, 0, 30},
                                  {AT(truncate_z_min), T::Double, 1, -100000, 100000, {}, nullptr, "truncate_z_max"},
                                  {AT(truncate_z_max), T::Double, 1, -100000, 100000},
                              });
#undef AT
    return table;
}

}  // namespace zemb
