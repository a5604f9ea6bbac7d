// What every tile of one render shares, and what the tracing of a tile hands to its shading.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "system/device_model.h"
#include "world/lens/lens.h"
#include "world/decoding/code_match.h"
#include "world/decoding/column_planes.h"
#include "world/light/patterns.h"
#include "world/light/radiometry.h"
#include "world/render/render.h"
#include "world/scene/scene.h"

namespace zemb {

struct ImageLight;  // world/lens/defocus_image.h

constexpr int kTilePixels = kTileRows * kTileColumns;

class Bounce;  // world/light/bounce.h

// This thread's instance of T, made once: the scratch arrays of the tile it renders. Reached through one
// call per tile, since a thread_local of a shared library costs a call at each use, which the compiler
// repeats after every call it makes.
template <class T>
[[gnu::noinline]] T& per_thread() {
    thread_local T instance;
    return instance;
}

// A pinhole in the world: centre and rotation of its frame (x right, y down, z forward) into the world.
struct Pinhole {
    Eigen::Vector3d centre;
    Eigen::Matrix3d rotation;

    explicit Pinhole(const Eigen::Matrix4d& pose)
        : centre(pose.topRightCorner<3, 1>()), rotation(pose.topLeftCorner<3, 3>()) {}
    Eigen::Vector3d to_frame(const Eigen::Vector3d& world) const { return rotation.transpose() * (world - centre); }
};

// Where a shape can appear seen from a pinhole: the bounds of its projection in normalised coordinates
// (exact for the convex hull of its world bounds when all of it lies in front) and its nearest depth.
struct ShapeView {
    double x0, y0, x1, y1, z_min;
    Eigen::Matrix3d to_local;       // rotation of the pinhole's frame into the shape's
    Eigen::Vector3d centre_local;   // the pinhole's centre in the shape's frame

    bool reaches(double bx0, double by0, double bx1, double by1) const {
        return x0 <= bx1 && x1 >= bx0 && y0 <= by1 && y1 >= by0;
    }
};

// A place the hits must be seen from to be measured: the projector, lighting them.
struct Viewpoint {
    Pinhole pinhole;
    std::vector<ShapeView> views;
};

// The nearest surface along a pixel's ray.
struct SurfaceHit {
    int shape;  // -1: nothing
    double t;   // depth along the camera's (x, y, 1) ray
    Eigen::Vector3d point, normal;  // world; the normal faces the camera
    bool printed_face;
};

// Everything a tile needs, fixed for the render.
struct RenderJob {
    const Scene& scene;
    const VirtualDevice& device;  // the true optics
    const CameraModel& camera;
    const RenderSettings& settings;
    RenderTargets targets;  // what the settings want of the caller's buffers
    std::uint64_t seed;
    bool noisy;
    std::shared_ptr<const RayTable> rays;  // the true optics', along which the scene is traced
    // The rays the camera triangulates along: its reported calibration's (`rays` when it is the truth).
    std::shared_ptr<const RayTable> measure_rays;
    Pinhole eye;
    std::vector<ShapeView> eye_views;
    Viewpoint projector;
    Radiometry light;
    PatternSet patterns;
    ColumnPlanes column_planes;  // the measuring camera's view of the projector's light planes
    std::optional<CodeMatch> match;  // an X2's: the partner camera's decoded columns
    int roi_x0, roi_y0, roi_x1, roi_y1;
    bool area_sampling = false;  // pattern pictures by area where pixels straddle edges
    std::shared_ptr<const Bounce> bounce = nullptr;  // the light between surfaces; null where none bounces
    // Where the lens blurs: the 2-D image's light, kept by the tiles and sensed after them.
    ImageLight* image_light = nullptr;
};

// What the tracing of one tile found, pixel by pixel in the order of its rows (columns u0..u1 - 1 of rows
// v0..v1 - 1): the nearest surface, whether the projector lights it and where in its pattern, and the ink
// over its footprint.
struct TileSight {
    int u0, v0, u1, v1, count;
    const double *ray_x, *ray_y;  // the pixels' rays (x, y, 1)
    const SurfaceHit* hits;
    const double (*point)[kTilePixels];   // the hits' world points by coordinate
    const double (*normal)[kTilePixels];  // and their normals
    const bool* lit;
    const double* projector_column;
    const double* ink;
};

}  // namespace zemb
