/*
 * Works on per-pixel buffers of the reference camera: it merges a second render into holes, cuts
 * depth edges, projects points into the partner camera and moves them to another frame. A NaN z
 * marks a pixel without a point, and the steps test it before using the rest of the pixel. Poses
 * are all stored relative to the left camera, so a change of frame goes through it. correspond
 * expects points in the reference frame and therefore has to run before apply_custom_transform,
 * which overwrites them. sweep_view makes its own render and reduces it to what a moving laser
 * line needs.
 */
#include "cameras/x2_stereo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "cameras/exposure_settings.h"
#include "cameras/x2_camera.h"
#include "world/lens.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Depth edges: a neighbour this fraction of the depth nearer or farther.
constexpr double kEdgeJump = 0.02;
// A fixed line scan's line reads as bright as the structured light at this exposure.
constexpr double kLineReferenceMicroseconds = 300.0;

// Takes points from the camera's own frame into the left camera's. `camera` must be one the device
// has.
Eigen::Matrix4d in_left(const VirtualDevice& device, Zemb::CameraID camera) {
    return device.camera(camera)->pose_in_left;
}

}  // namespace

RenderSettings x2_exposure(const Zemb::X2::CaptureOptions& o, bool image_only) {
    RenderSettings s = exposure_settings(o, image_only);
    s.projector_color = o.projector_color;
    return s;
}

// Points and normals take three doubles per pixel, the others one. With an unchanged size nothing
// is reallocated or cleared, so the values of the previous render are still there.
void StereoScratch::resize(const CameraModel& sensor) {
    const std::size_t pixels = std::size_t(sensor.width) * std::size_t(sensor.height);
    points.resize(pixels * 3);
    depth.resize(pixels);
    confidence.resize(pixels);
    normals.resize(pixels * 3);
}

// The pointers hold until the next resize that reallocates. No image is set, so the render must
// not be asked for one.
RenderTargets StereoScratch::targets(const CameraModel& sensor) {
    RenderTargets t;
    t.width = sensor.width;
    t.height = sensor.height;
    t.points = points.data();
    t.depth = depth.data();
    t.confidence = confidence.data();
    t.normals = normals.data();
    return t;
}

// Both targets must have the same size, since one index serves both.
void fill_holes(const RenderTargets& t, const RenderTargets& one_camera) {
    const std::size_t pixels = std::size_t(t.width) * std::size_t(t.height);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Copies only where `t` has a hole and the other render has a point; measured pixels of
        // `t` are never replaced.
        if (!std::isnan(t.points[i * 3 + 2]) || std::isnan(one_camera.points[i * 3 + 2])) continue;
        std::copy_n(one_camera.points + i * 3, 3, t.points + i * 3);
        std::copy_n(one_camera.normals + i * 3, 3, t.normals + i * 3);
        t.depth[i] = one_camera.depth[i];
        t.confidence[i] = one_camera.confidence[i];
    }
}

// Works in three stages: mark both sides of each depth jump, widen the marks, then erase. Erasing
// last keeps every comparison on the original depths.
void remove_edge_points(const RenderTargets& t, int band) {
    if (band <= 0) return;
    const int w = t.width, h = t.height;
    std::vector<unsigned char> edge(std::size_t(w) * h, 0);
    auto z = [&](int x, int y) { return t.points[(std::size_t(y) * w + x) * 3 + 2]; };
    // The threshold scales with the nearer depth: next to 1000, a depth of 1030 is a jump (30 >
    // 20) and 1015 is not.
    auto jump = [&](double a, double b) { return std::abs(a - b) > kEdgeJump * std::min(a, b); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double here = z(x, y);
            if (std::isnan(here)) continue;
            // Looking only right and down still visits each pair of neighbours once. A hole beside
            // a point does not count as an edge.
            const bool right = x + 1 < w && !std::isnan(z(x + 1, y)) && jump(here, z(x + 1, y));
            const bool below = y + 1 < h && !std::isnan(z(x, y + 1)) && jump(here, z(x, y + 1));
            if (right) edge[std::size_t(y) * w + x] = edge[std::size_t(y) * w + x + 1] = 1;
            if (below) edge[std::size_t(y) * w + x] = edge[std::size_t(y + 1) * w + x] = 1;
        }
    // Widen the edges to the band, one pixel per pass.
    for (int pass = 1; pass < band; ++pass) {
        // Marks go into a copy, because reading them back in the same pass would spread them more
        // than one pixel. For a jump between columns 10 and 11 in a row, band 1 removes 10 and 11,
        // and band 3 removes 8 to 13.
        std::vector<unsigned char> wider = edge;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!edge[std::size_t(y) * w + x]) continue;
                if (x > 0) wider[std::size_t(y) * w + x - 1] = 1;
                if (x + 1 < w) wider[std::size_t(y) * w + x + 1] = 1;
                if (y > 0) wider[std::size_t(y - 1) * w + x] = 1;
                if (y + 1 < h) wider[std::size_t(y + 1) * w + x] = 1;
            }
        edge.swap(wider);
    }
    for (std::size_t i = 0; i < edge.size(); ++i) {
        if (!edge[i]) continue;
        std::fill_n(t.points + i * 3, 3, kNaN);
        std::fill_n(t.normals + i * 3, 3, kNaN);
        // Depth and confidence mark a removed pixel with 0, unlike points and normals, which use
        // NaN.
        t.depth[i] = 0.0;
        t.confidence[i] = 0.0;
    }
}

Eigen::Matrix4d partner_pose(const VirtualDevice& device, Zemb::CameraID reference) {
    const Zemb::CameraID partner = reference == Zemb::CameraID_Right ? Zemb::CameraID_Left : Zemb::CameraID_Right;
    // Read from right to left: reference frame to left frame, then left frame to partner frame.
    return in_left(device, partner).inverse() * in_left(device, reference);
}

void correspond(const RenderTargets& t, const CameraModel& partner, const Eigen::Matrix4d& to_partner, double* out) {
    const std::size_t pixels = std::size_t(t.width) * std::size_t(t.height);
    const Eigen::Matrix3d rotation = to_partner.topLeftCorner<3, 3>();
    const Eigen::Vector3d shift = to_partner.topRightCorner<3, 1>();
    for (std::size_t i = 0; i < pixels; ++i) {
        const Eigen::Vector3d p(t.points[i * 3], t.points[i * 3 + 1], t.points[i * 3 + 2]);
        const Eigen::Vector3d q = rotation * p + shift;
        // Written as a negation so that a NaN depth is caught as well as a point on or behind the
        // partner's image plane side, where a projection has no meaning.
        if (std::isnan(p.z()) || !(q.z() > 0)) {
            out[i * 2] = out[i * 2 + 1] = kNaN;
            continue;
        }
        const Eigen::Vector2d pixel = project(partner, q);
        out[i * 2] = pixel.x();
        out[i * 2 + 1] = pixel.y();
    }
}

// Has to be asked before apply_custom_transform, which returns without an error for a coordinate
// it does not handle.
bool custom_transform_usable(const char* op, const CustomTransform& transform) {
    if (transform.coordinate != Zemb::X2::CustomTransformOptions::CoordinateSelect_CaliBoard) return true;
    return fail(Zemb::Error_NotImplemented, op,
                "the marker board frame (CoordinateSelect_CaliBoard) is not available for X2 captures yet");
}

void apply_custom_transform(const VirtualDevice& device, Zemb::CameraID reference, const CustomTransform& transform,
                            const RenderTargets& t) {
    using Select = Zemb::X2::CustomTransformOptions;
    Eigen::Matrix4d base;
    switch (transform.coordinate) {
        case Select::CoordinateSelect_CameraLeft: base = in_left(device, reference); break;
        case Select::CoordinateSelect_CameraRight:
            base = in_left(device, Zemb::CameraID_Right).inverse() * in_left(device, reference);
            break;
        case Select::CoordinateSelect_CameraExtra:
            base = in_left(device, Zemb::CameraID_Extra).inverse() * in_left(device, reference);
            break;
        // Any other selection leaves the points as measured, and the user's matrix is not applied
        // either.
        default: return;
    }
    // The matrix is stored row by row while Eigen defaults to columns; without RowMajor it would
    // be read transposed and the shift lost.
    const Eigen::Matrix4d user = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(transform.matrix.data());
    // The base change acts first, so the user's matrix works on coordinates of the selected
    // camera.
    const Eigen::Matrix4d m = user * base;
    const Eigen::Matrix3d rotation = m.topLeftCorner<3, 3>();
    const Eigen::Vector3d shift = m.topRightCorner<3, 1>();
    const std::size_t pixels = std::size_t(t.width) * std::size_t(t.height);
    for (std::size_t i = 0; i < pixels; ++i) {
        Eigen::Map<Eigen::Vector3d> p(t.points + i * 3), n(t.normals + i * 3);
        if (std::isnan(p.z())) continue;
        p = rotation * p + shift;
        // Normals are directions, so they are rotated but not shifted.
        if (!std::isnan(n.x())) n = rotation * n;
    }
}

// Renders points and a projector-lit grey image, then converts each point into a position across
// the projector and a brightness. If the render fails, `view` is left partly filled and should be
// discarded.
bool sweep_view(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& o, SweepView& view) {
    const VirtualDevice& device = *camera.core.device;
    const Zemb::CameraID reference = o.transform_to_camera;
    const CameraModel& sensor = *device.camera(reference);
    const std::size_t pixels = std::size_t(sensor.width) * std::size_t(sensor.height);
    view.width = sensor.width;
    view.height = sensor.height;
    // Sized before its pointer goes into the render targets, since a later reallocation would
    // leave that pointer dangling.
    view.points.assign(pixels * 3, kNaN);
    std::vector<unsigned char> grey(pixels);
    RenderSettings settings = x2_exposure(o, false);
    settings.partner = reference == Zemb::CameraID_Right ? Zemb::CameraID_Left : Zemb::CameraID_Right;
    settings.projector_lights_image = true;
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
    // Scales the brightness linearly with the exposure: 600 us gives 2.0 and 150 us gives 0.5.
    const double line_gain = o.line_scanner_exposure_time_us / kLineReferenceMicroseconds;
    // Pixels skipped below keep a NaN position and zero brightness, meaning the line does not
    // light them.
    view.position.assign(pixels, std::numeric_limits<float>::quiet_NaN());
    view.brightness.assign(pixels, 0.0f);
    for (std::size_t i = 0; i < pixels; ++i) {
        const Eigen::Vector4d p(view.points[i * 3], view.points[i * 3 + 1], view.points[i * 3 + 2], 1.0);
        if (std::isnan(p.z())) continue;
        const Eigen::Vector4d q = to_projector * p;
        if (!(q.z() > 0)) continue;
        // A pinhole projection to a projector column, divided by the width: column 480 of 1920
        // gives 0.25. It is not clamped, so a point outside the field falls below 0 or above 1.
        view.position[i] = float((projector.fx * q.x() / q.z() + projector.cx) / projector.width);
        // Saturates like an 8-bit pixel: grey 200 at gain 2.0 gives 255, not 400.
        view.brightness[i] = float(std::min(255.0, grey[i] * line_gain));
    }
    return true;
}

}  // namespace zemb
