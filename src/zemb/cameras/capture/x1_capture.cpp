// X1 captures and the capture parameters of its option record (which its trial captures use too).
#include <algorithm>

#include "cameras/capture/pipeline.h"
#include "cameras/capture/replay_frames.h"
#include "cameras/capture/shared_params.h"
#include "cameras/core/x1_camera.h"

namespace zemb {
namespace {

using Options = Zemb::X1::CaptureOptions;

// The shared parameters come first, then the fields of the X1 record. to_camera_frame matters in
// capture_frame only when no custom transformation is asked for: unset, the points go from the
// sensor's frame to the left frame by pose_in_left.
CaptureParams params_of(const Options& o) {
    CaptureParams p = shared_capture_params(o);
    p.phase_filter_range = o.phase_filter_range;
    p.filter_range = o.filter_range;
    p.truncate_z_min = o.truncate_z_min;
    p.truncate_z_max = o.truncate_z_max;
    p.to_camera_frame = o.transform_to_camera;
    return p;
}

// A coordinate that is neither Camera nor CaliBoard becomes None. The matrix is copied in that
// case too, but capture_frame then leaves it out of the output transformation.
TransformRequest transform_of(const CameraCore& core) {
    TransformRequest request;
    const CustomTransform& t = core.transform();
    request.frame = t.coordinate == Zemb::X1::CustomTransformOptions::CoordinateSelect_Camera     ? TransformFrame::Camera
                    : t.coordinate == Zemb::X1::CustomTransformOptions::CoordinateSelect_CaliBoard ? TransformFrame::Board
                                                                                                 : TransformFrame::None;
    std::copy(t.matrix.begin(), t.matrix.end(), request.matrix);
    return request;
}

}  // namespace

// The options are checked before the recording branch, so a replay refuses bad options just as a
// live capture does. A replay takes neither the parameters nor the custom transformation.
bool x1_capture(const char* op, X1Camera& camera, const Options& options, bool image_only) {
    if (!camera.core.check_options(op, camera.table, &options)) return false;
    if (camera.core.device->recording) return replay_capture(op, camera.core, ReplayTargets{nullptr, nullptr, image_only});
    return capture_frame(op, camera.core, params_of(options), transform_of(camera.core), image_only);
}

CaptureParams X1Camera::params(const Zemb::X1::CaptureOptions& options) const { return params_of(options); }

}  // namespace zemb
