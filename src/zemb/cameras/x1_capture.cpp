// X1 captures, the capture parameters of its option record (which its trial captures use too), and the
// calibration between its camera and the projector.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <Eigen/Dense>

#include "cameras/capture_pipeline.h"
#include "cameras/replay_frames.h"
#include "cameras/shared_params.h"
#include "cameras/x1_camera.h"
#include "system/recording.h"

namespace zemb {
namespace {

using Options = Zemb::X1::CaptureOptions;

// Starts from the fields shared between cameras and then sets the five that the X1 record adds.
// x1_capture and X1Camera::params both come through here, so trial captures get the same
// parameters as real ones.
CaptureParams params_of(const Options& o) {
    CaptureParams p = shared_capture_params(o);
    p.phase_filter_range = o.phase_filter_range;
    p.filter_range = o.filter_range;
    p.truncate_z_min = o.truncate_z_min;
    p.truncate_z_max = o.truncate_z_max;
    p.to_camera_frame = o.transform_to_camera;
    return p;
}

TransformRequest transform_of(const CameraCore& core) {
    TransformRequest request;
    const CustomTransform& t = core.transform();
    // Any coordinate other than camera or calibration board becomes None. The matrix is copied in
    // every case, so the frame, not the matrix, tells whether a transform was asked for.
    request.frame = t.coordinate == Zemb::X1::CustomTransformOptions::CoordinateSelect_Camera     ? TransformFrame::Camera
                    : t.coordinate == Zemb::X1::CustomTransformOptions::CoordinateSelect_CaliBoard ? TransformFrame::Board
                                                                                                 : TransformFrame::None;
    std::copy(t.matrix.begin(), t.matrix.end(), request.matrix);
    return request;
}

}  // namespace

bool x1_capture(const char* op, X1Camera& camera, const Options& options, bool image_only) {
    // Comes before the branch for recordings, so a replayed device refuses bad options just as a
    // live one does.
    if (!camera.core.check_options(op, camera.table, &options)) return false;
    // The replay is given neither the options nor the custom transform; once checked, they have no
    // further part in it.
    if (camera.core.device->recording) return replay_capture(op, camera.core, {&camera.core.frame, nullptr, nullptr, image_only});
    return capture_frame(op, camera.core, params_of(options), transform_of(camera.core), image_only);
}

CaptureParams X1Camera::params(const Zemb::X1::CaptureOptions& options) const { return params_of(options); }

}  // namespace zemb

namespace Zemb {

using zemb::X1Camera;

// The sensor's pose leads from the camera to the left frame, and the inverse of the projector's
// pose from there to the projector, hence the order of the product.
bool X1::GetExtrinsicMatrix(float* matrix16) {
    const char* op = "X1::GetExtrinsicMatrix";
    return zemb::with_x1(op, *this, false, [&](X1Camera& c) {
        if (!c.core.require_open(op)) return false;
        if (!matrix16) return zemb::fail(Error_InvalidArgument, op, "no place given for the matrix");
        const zemb::Recording* recording = c.core.device->recording.get();
        if (recording && !recording->projector_calibrated)
            return zemb::fail(Error_NotSupported, op, "the recording holds no projector calibration (X2 frames have none)");
        // Camera frame -> projector frame: the structured-light pair's calibration.
        const Eigen::Matrix4d m = c.core.device->projector.pose_in_left.inverse() * c.core.sensor.pose_in_left;
        // Row by row, narrowed to float: the translation lands in matrix16[3], matrix16[7] and
        // matrix16[11].
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) matrix16[4 * r + col] = static_cast<float>(m(r, col));
        return true;
    });
}

}  // namespace Zemb
