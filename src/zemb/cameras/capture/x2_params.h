// What an X2 capture asks of the shared capture pipeline: its option record as capture parameters, the
// frames of its custom transformation, and the view a fixed line scan sweeps.
#pragma once

#include "cameras/capture/pipeline.h"
#include "cameras/core/camera_core.h"
#include "cameras/line_scan/x2_line_scan.h"
#include "zemb/x2.h"

namespace zemb {

struct X2Camera;

// The camera that measures with `reference` in an X2: the other of left and right.
Zemb::CameraID partner_of(Zemb::CameraID reference);

// The parameters of a capture with `o` by `camera`, measured in the reference camera's frame.
CaptureParams x2_params(X2Camera& camera, const Zemb::X2::CaptureOptions& o);

// The custom transformation from the frame of `reference` (CameraLeft, CameraRight and CameraExtra
// first move the points into that camera's frame; CaliBoard into the board's found in the capture).
TransformRequest x2_transform(const VirtualDevice& device, Zemb::CameraID reference, const CustomTransform& transform);

// What the line of a fixed line scan with `o` meets over a whole sweep, seen by `o`'s reference camera.
bool sweep_view(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& o, SweepView& view);

}  // namespace zemb
