// The steps of an X2 capture that two cameras add, on the reference camera's frame buffers.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "cameras/camera_core.h"
#include "cameras/x2_line_scan.h"
#include "world/render.h"
#include "zemb/x2.h"

namespace zemb {

struct X2Camera;

// The X2 exposure of `o`: the shared settings and the projector's colour.
RenderSettings x2_exposure(const Zemb::X2::CaptureOptions& o, bool image_only);

// Buffers of a render by the reference camera and the projector alone (pointcloud_completion), kept by
// the camera and allocated once for its sensor.
struct StereoScratch {
    std::vector<double> points, depth, confidence, normals;
    void resize(const CameraModel& sensor);
    RenderTargets targets(const CameraModel& sensor);
};

// Fills the pixels `t` did not measure with what `one_camera` measured there.
void fill_holes(const RenderTargets& t, const RenderTargets& one_camera);

// Removes the points within `band` pixels of a depth edge (a neighbour more than 2 % nearer or farther),
// where a real sensor mixes foreground and background; 0 keeps them.
void remove_edge_points(const RenderTargets& t, int band);

// The transform taking points of `reference`'s frame into its partner's.
Eigen::Matrix4d partner_pose(const VirtualDevice& device, Zemb::CameraID reference);

// For each measured point of `t`, where `partner` (at `to_partner` from the reference camera) sees it,
// in its image: x, y per pixel into `out`, NaN where nothing is measured.
void correspond(const RenderTargets& t, const CameraModel& partner, const Eigen::Matrix4d& to_partner, double* out);

// Whether the custom transformation can be applied to this device's captures; false with `op`'s error
// set (the marker board frame needs the board's detection, which X2 captures do not do yet).
bool custom_transform_usable(const char* op, const CustomTransform& transform);
// Moves the points and normals of `t`, measured in `reference`'s frame, into the custom frame.
void apply_custom_transform(const VirtualDevice& device, Zemb::CameraID reference, const CustomTransform& transform,
                            const RenderTargets& t);

// What the line of a fixed line scan with `o` meets over a whole sweep, seen by `o`'s reference camera.
bool sweep_view(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& o, SweepView& view);

}  // namespace zemb
