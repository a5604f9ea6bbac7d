// The X1 capture option record, member by member, with the ranges a device accepts.
#pragma once

#include "cameras/options/option_fields.h"
#include "system/device_model.h"

namespace zemb {

// Capture modes an X1 can use (the line scans need two cameras).
constexpr std::uint32_t kX1CaptureModes = Zemb::CaptureMode_Fast | Zemb::CaptureMode_Normal |
                                          Zemb::CaptureMode_Ultra | Zemb::CaptureMode_Robust |
                                          Zemb::CaptureMode_AntiInterReflection;

// Every member with its range on `device`: exposure, gain and gamma follow its sensor limits, the
// capture mode the modes it has.
OptionTable x1_option_table(const VirtualDevice& device);

}  // namespace zemb
