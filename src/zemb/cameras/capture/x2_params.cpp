/*
 * Translates X2 options and custom transformations into what the capture pipeline takes, and
 * renders the view that a fixed line scan sweeps. Camera poses are all relative to the left
 * camera, so a change of frame goes from one camera to left and from there to the other camera or
 * the projector. The capture parameters point into the camera's own frames and maps, so they are
 * of use only while that camera lives. The sweep view builds on the same parameters, rendered once
 * with the first exposure.
 */
#include "cameras/capture/x2_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "cameras/capture/exposures.h"
#include "cameras/capture/shared_params.h"
#include "cameras/core/x2_camera.h"

namespace zemb {
namespace {

// A fixed line scan's line reads as bright as the structured light at this exposure.
constexpr double kLineReferenceMicroseconds = 300.0;

// The matrix that takes points from the camera's frame to the left camera's. The device must have
// that camera, as its model is dereferenced untested.
Eigen::Matrix4d in_left(const VirtualDevice& device, Zemb::CameraID camera) {
    return device.camera(camera)->pose_in_left;
}

}  // namespace

// Whatever is not Right gets Right as its partner, so Left does, and so would Extra.
Zemb::CameraID partner_of(Zemb::CameraID reference) {
    return reference == Zemb::CameraID_Right ? Zemb::CameraID_Left : Zemb::CameraID_Right;
}

// The shared parameters must be in place before the last condition, since image_from_3d compares
// the exposure settings they hold. The correspondence and partner image targets are set only when
// their options ask for them.
CaptureParams x2_params(X2Camera& camera, const Zemb::X2::CaptureOptions& o) {
    CaptureParams p = shared_capture_params(o);
    p.projector_color = o.projector_color;
    StereoRequest& stereo = p.stereo;
    stereo.camera = o.transform_to_camera;
    stereo.frame = &camera.frame(o.transform_to_camera);
    stereo.partner = partner_of(o.transform_to_camera);
    stereo.fill_from_one_camera = o.pointcloud_completion;
    stereo.edge_band = o.edge_noise_reduction_threshold;
    if (o.correspond2d) stereo.correspondence = camera.correspondence_of(o.transform_to_camera).map().data();
    if (o.enable_2d_in_capture && image_from_3d(p, false)) stereo.partner_image = camera.frame(stereo.partner).image().data();
    return p;
}

// The board case keeps the custom matrix as it is, because capture_frame multiplies it with the
// board's pose once the board is found. An unlisted coordinate leaves the request's frame at its
// default.
TransformRequest x2_transform(const VirtualDevice& device, Zemb::CameraID reference, const CustomTransform& transform) {
    using Select = Zemb::X2::CustomTransformOptions;
    TransformRequest request;
    std::copy(transform.matrix.begin(), transform.matrix.end(), request.matrix);
    Zemb::CameraID frame_camera;
    switch (transform.coordinate) {
        case Select::CoordinateSelect_CaliBoard: request.frame = TransformFrame::Board; return request;
        case Select::CoordinateSelect_CameraLeft: frame_camera = Zemb::CameraID_Left; break;
        case Select::CoordinateSelect_CameraRight: frame_camera = Zemb::CameraID_Right; break;
        case Select::CoordinateSelect_CameraExtra: frame_camera = Zemb::CameraID_Extra; break;
        default: return request;
    }
    // From the reference camera to left, then from left to the camera asked for.
    const Eigen::Matrix4d to_frame = in_left(device, frame_camera).inverse() * in_left(device, reference);
    Eigen::Map<Eigen::Matrix<double, 4, 4, Eigen::RowMajor>> matrix(request.matrix);
    // Column vectors are multiplied from the right, so a point first moves into the chosen
    // camera's frame and then through the custom matrix. The map is row-major because
    // request.matrix is stored by rows.
    matrix = Eigen::Matrix4d(matrix) * to_frame;
    request.frame = TransformFrame::Camera;
    return request;
}

bool sweep_view(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& o, SweepView& view) {
    const VirtualDevice& device = *camera.core.device;
    const Zemb::CameraID reference = o.transform_to_camera;
    const CameraModel& sensor = *device.camera(reference);
    const std::size_t pixels = std::size_t(sensor.width) * std::size_t(sensor.height);
    view.width = sensor.width;
    view.height = sensor.height;
    // NaN stands for a pixel without a point; the loop below skips such pixels and leaves them
    // with a NaN position and zero brightness.
    view.points.assign(pixels * 3, std::numeric_limits<double>::quiet_NaN());
    std::vector<unsigned char> grey(pixels);
    const CaptureParams params = x2_params(camera, o);
    RenderSettings settings = exposure_settings(device, params, params.exposures.front());
    settings.projector_lights_image = true;
    settings.heat = camera.core.device_heat();
    RenderTargets t;
    t.width = sensor.width;
    t.height = sensor.height;
    t.points = view.points.data();
    t.image = grey.data();
    if (!render(op, *current_scene(), device, camera.core.device_pose(), reference, settings, next_noise_seed(), t))
        return false;

    // Where across the projector's field the laser line lights each point, and how bright it reads.
    const ProjectorModel& projector = device.projector;
    const Eigen::Matrix4d to_projector = projector.pose_in_left.inverse() * in_left(device, reference);
    // Brightness grows in proportion to the exposure: at 600 us the gain is 2, so a grey of 100
    // reads 200 and one of 200 is capped at 255.
    const double line_gain = o.line_scanner_exposure_time_us / kLineReferenceMicroseconds;
    view.position.assign(pixels, std::numeric_limits<float>::quiet_NaN());
    view.brightness.assign(pixels, 0.0f);
    for (std::size_t i = 0; i < pixels; ++i) {
        const Eigen::Vector4d p(view.points[i * 3], view.points[i * 3 + 1], view.points[i * 3 + 2], 1.0);
        if (std::isnan(p.z())) continue;
        const Eigen::Vector4d q = to_projector * p;
        // Written as a negated comparison so that a NaN depth is skipped along with points at or
        // behind the projector, before the division by z.
        if (!(q.z() > 0)) continue;
        // A pinhole projection as a fraction of the projector's width. With fx 1000, x 100, z
        // 1000, cx 500 and width 1000 it is 600 / 1000 = 0.6. It is not clamped, so a point
        // outside the field falls below 0 or above 1.
        view.position[i] = float((projector.fx * q.x() / q.z() + projector.cx) / projector.width);
        view.brightness[i] = float(std::min(255.0, grey[i] * line_gain));
    }
    return true;
}

}  // namespace zemb
