// The optics a device really has, which its renders see: its reported (factory) calibration less the
// calibration's errors, then moved by its heat. A camera triangulates with what it reports and never
// follows the optics as they warm, so both errors show in its measurements as they would.
#pragma once

#include "system/device_model.h"

namespace zemb {

// The housing's expansion: the baselines of the right and extra cameras and of the projector (their
// translations from the left camera) grow by this share per degree above the room (aluminium).
constexpr double kBaselinePerCelsius = 23e-6;
// The lenses' focal lengths (cameras' and projector's, in pixels) grow by this share per degree: the
// aluminium barrel carries the lens away from the sensor faster than the glass's own change draws it in.
constexpr double kFocalLengthPerCelsius = 12e-6;
// The principal points move by these pixels per degree: a sensor's (or projector chip's) mount warms
// unevenly from the electronics beneath it and tilts the lens's axis a little across the image.
constexpr double kPrincipalPointXPerCelsius = 0.008;
constexpr double kPrincipalPointYPerCelsius = -0.005;

// `reported` with every camera's and the projector's true optics at `heat` degrees above the room.
VirtualDevice true_optics(const VirtualDevice& reported, double heat);

}  // namespace zemb
