// One capture of one camera sensor, shared by both camera kinds: the exposures rendered from the world,
// averaged and merged, filtered, transformed. A capture that fails leaves the frame as it was: the
// renders that only feed the result come first, so once the frame's own render has written into it
// nothing can fail any more; a capture that can still fail after that (finding the marker board)
// works in the camera's work buffers and copies its result into the frame at the end.
#pragma once

#include <cstdint>

#include "cameras/capture/params.h"
#include "cameras/capture/render_settings.h"
#include "core/bulk_memory.h"
#include "world/render/render.h"

namespace zemb {

class CameraCore;

// Work memory of a camera's captures, allocated for the sensor size when first needed and reused.
struct CaptureBuffers {
    // The result of a capture that does not go straight into the frame.
    Block points, depth, confidence, normals, image, correspondence;
    // The 3-D exposures of an HDR capture after the first (they are merged together with it), and an
    // X2's fill from one camera.
    Block second_points, second_confidence, third_points, third_confidence, fill_points, fill_confidence;
    // The filters': cluster labels and member counts, two ints per pixel in one block, which holds an X2's
    // partner's decoded columns (a double per pixel) during the renders before them when that camera's
    // sensor is the measuring one's size; and scratch, touched only by the smoothing filters.
    Block clusters, scratch;
    Block partner_codes;  // the partner's decoded columns, when its sensor is of another size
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

}  // namespace zemb
