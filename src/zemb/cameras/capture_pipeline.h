// One capture of one camera sensor, shared by both camera kinds: the exposures rendered from the world,
// averaged and merged, filtered, transformed, and only then written into the camera's frame, so that a
// capture that fails leaves the frame as it was.
#pragma once

#include <cstdint>

#include "cameras/capture_params.h"
#include "core/bulk_memory.h"
#include "world/render.h"

namespace zemb {

class CameraCore;

// Work memory of a camera's captures, allocated at its first capture for the sensor size and reused.
struct CaptureBuffers {
    Block points, depth, confidence, normals, image;  // the result before it reaches the frame
    Block render_points, render_confidence;           // one rendered exposure
    Block sum_points, counts, sum_confidence;         // averaging scans
    Block labels, scratch;                            // filters
    Block correspondence;                             // an X2's, until the capture succeeds
};

// The coordinate frame the custom transformation of a capture starts from.
enum class TransformFrame { None, Camera, Board };

struct TransformRequest {
    TransformFrame frame = TransformFrame::None;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
};

// Captures into `camera.frame` (the camera's lock held, options already checked). `image_only` takes the
// 2-D image alone. False with `op`'s error set, the frame unchanged. A trial capture (`to_frame` false)
// leaves the frame alone: its result stays in `camera.buffers` (points, confidence, image), for the
// settings that cameras work out themselves.
bool capture_frame(const char* op, CameraCore& camera, const CaptureParams& params, const TransformRequest& transform,
                   bool image_only, bool to_frame = true);

// The renderer's settings of one 3-D exposure of a capture, and of its 2-D image.
RenderSettings exposure_settings(const VirtualDevice& device, const CaptureParams& params, const Exposure& exposure);
RenderSettings image_settings(const VirtualDevice& device, const CaptureParams& params);

// Projector light of a capture for the thermal model: brightness x exposure time x patterns.
double capture_light(const CaptureParams& params);

// Patterns a capture mode projects per scan.
int mode_patterns(Zemb::CaptureMode mode);

}  // namespace zemb
