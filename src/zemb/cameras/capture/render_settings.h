// What a capture's parameters ask of the renderer and of the device: the settings of each exposure,
// the projector light it gives off and the patterns it projects.
#pragma once

#include "cameras/capture/params.h"
#include "world/render/render.h"

namespace zemb {

// The renderer's settings of one 3-D exposure of a capture, and of its 2-D image.
RenderSettings exposure_settings(const VirtualDevice& device, const CaptureParams& params, const ExposureValues& exposure);
RenderSettings image_settings(const VirtualDevice& device, const CaptureParams& params);

// Projector light of a capture for the thermal model: brightness x exposure time x pictures x scans.
double capture_light(const VirtualDevice& device, const CaptureParams& params);

// The pictures a capture mode projects per scan on the device's projector (world/light/patterns.h).
int mode_pictures(const VirtualDevice& device, Zemb::CaptureMode mode);

}  // namespace zemb
