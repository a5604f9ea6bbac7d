// The X2 capture option record, member by member, with the ranges a device accepts.
#pragma once

#include "cameras/options/option_fields.h"
#include "system/device_model.h"

namespace zemb {

// Capture modes an X2 capture can use: the structured-light ones. The line scans have operations of
// their own (StartFixedLineScan), which need the device's FixedLineScan mode.
constexpr std::uint32_t kX2CaptureModes = Zemb::CaptureMode_Fast | Zemb::CaptureMode_Normal |
                                          Zemb::CaptureMode_Ultra | Zemb::CaptureMode_Robust |
                                          Zemb::CaptureMode_AntiInterReflection;

// Every member with its range on `device`: the shared members as for an X1, the projector colours the
// device has, the reference camera left or right, and the line scanner's settings.
OptionTable x2_option_table(const VirtualDevice& device);

}  // namespace zemb
