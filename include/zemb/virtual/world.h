// The simulated world and its ground truth: where each device's cameras and projector are, renders of
// any camera into new handles (noisy or noise-free), the printed markers and circle grids, the noise seed
// and the zero-noise switch, and loading a scene. Reached from Python through zemb_virtual (docs/virtual.md).
//
// Devices are named by serial number, cameras by CameraID (Left, Right, Extra). Poses are 4 x 4 rigid
// transforms, row by row, taking points of the camera's (or projector's) frame into the world frame
// (millimetres; the work surface is z = 0, z up; a camera frame has x right, y down, z forward).
// Every function returns 0 or a negative error code that GetLastError explains.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zemb/types.h"

extern "C" {

// One exposure's settings, in the units of the capture options.
struct ZembVirtualExposure {
    std::int32_t exposure_time;             // 11
    std::int32_t projector_brightness;      // 240; 0 is the projector off
    double gain;                            // 0 dB
    double gamma;                           // 1
    std::int32_t scan_times;                // 1: depth noise falls as 1/sqrt(scan_times)
    std::int32_t light_contrast_threshold;  // 3 grey levels of fringe modulation
    std::uint32_t projector_color;          // a ProjectorColor; 0 is the device's first colour
    std::int32_t projector_lights_image;    // 1: the image is taken under the projector's light
};
static_assert(sizeof(ZembVirtualExposure) == 40 && alignof(ZembVirtualExposure) == 8, "ZembVirtualExposure layout");
static_assert(offsetof(ZembVirtualExposure, gain) == 8 && offsetof(ZembVirtualExposure, gamma) == 16 &&
                  offsetof(ZembVirtualExposure, scan_times) == 24 &&
                  offsetof(ZembVirtualExposure, light_contrast_threshold) == 28 &&
                  offsetof(ZembVirtualExposure, projector_color) == 32 &&
                  offsetof(ZembVirtualExposure, projector_lights_image) == 36,
              "ZembVirtualExposure layout");

// One printed coded marker: its centre on the printed face, the face's outward normal, the direction of
// the marker's own x axis (sector 0 starts there, sectors counted counter-clockwise seen from the front),
// its radii in mm (dot r0, code ring r1 to r2) and its code.
struct ZembVirtualMarker {
    double centre[3];
    double normal[3];
    double x_axis[3];
    double r0, r1, r2;
    std::int32_t code;
    std::int32_t sectors;
};
static_assert(sizeof(ZembVirtualMarker) == 104 && alignof(ZembVirtualMarker) == 8, "ZembVirtualMarker layout");
static_assert(offsetof(ZembVirtualMarker, normal) == 24 && offsetof(ZembVirtualMarker, x_axis) == 48 &&
                  offsetof(ZembVirtualMarker, r0) == 72 && offsetof(ZembVirtualMarker, code) == 96 &&
                  offsetof(ZembVirtualMarker, sectors) == 100,
              "ZembVirtualMarker layout");

// One printed grid of circles: rows x columns circles of `radius` at `spacing` mm, centre (row r, column
// c) at grid coordinates ((c - (columns - 1) / 2) * spacing, ((rows - 1) / 2 - r) * spacing, 0) of the
// grid's frame, whose pose takes them into the world (z is the printed face's outward normal).
struct ZembVirtualCircleGrid {
    double pose[16];
    double spacing;
    double radius;
    std::int32_t rows;
    std::int32_t columns;
};
static_assert(sizeof(ZembVirtualCircleGrid) == 152 && alignof(ZembVirtualCircleGrid) == 8,
              "ZembVirtualCircleGrid layout");
static_assert(offsetof(ZembVirtualCircleGrid, spacing) == 128 && offsetof(ZembVirtualCircleGrid, radius) == 136 &&
                  offsetof(ZembVirtualCircleGrid, rows) == 144 && offsetof(ZembVirtualCircleGrid, columns) == 148,
              "ZembVirtualCircleGrid layout");

// Makes the JSON scene at `path` (docs/scene.md) the one every camera renders from the next capture on,
// or the built-in scene when `path` is null. Error_File when the file cannot be read, Error_BadFormat when
// it is malformed (the message names the file and the fault); a refused scene changes nothing. Mesh files
// are found relative to the scene file. A scene named by the environment variable ZEMB_SCENE is loaded
// by the first SystemInit of the process (which fails when the file is refused).
ZEMB_API int zemb_virtual_load_scene(const char* path);

// Moves every object of the current scene named `name` (the scene file's "name"; the built-in scene's
// names are in docs/scene.md) to `pose` (row-major 4x4, the object's frame to world) from the next
// capture and render on: a new scene like the current one but for that pose, made current as a loaded
// one would be; its prints and their truth (zemb_virtual_markers, _circle_grids) move with it.
// Error_NotFound when no object has that name, Error_InvalidArgument for a pose that is not rigid.
ZEMB_API int zemb_virtual_set_object_pose(const char* name, const double pose[16]);

// The defaults above.
ZEMB_API int zemb_virtual_default_exposure(ZembVirtualExposure* exposure);

// World poses of a device's camera and of its projector, where the device is (its catalogue pose, or where
// zemb_virtual_set_device_pose moved it), without thermal drift, as they truly are (not as the device's
// calibration reports them: zemb/virtual/cameras.h, "Optics").
ZEMB_API int zemb_virtual_camera_pose(const char* serial_number, std::uint32_t camera, double pose_out[16]);
ZEMB_API int zemb_virtual_projector_pose(const char* serial_number, double pose_out[16]);

// Renders one exposure of `camera` of the device where it is (as above, without drift) into new handles, each made when
// its out-pointer is not null and released by its Destroy (the depth and confidence maps by
// zemb_virtual_release_depth_map and _confidence_map): a Mono8 image (RGB8 for an extra camera), a
// PointsNormals point map in mm in the camera frame, a depth map and a confidence map. `exposure` null
// means the defaults. With `noisy` 0 the render is noise-free; otherwise its noise is drawn from the next
// seed of the noise sequence (none while noise is switched off). The system must be up.
ZEMB_API int zemb_virtual_render(const char* serial_number, std::uint32_t camera, const ZembVirtualExposure* exposure,
                                 int noisy, std::uint32_t image_out[2], std::uint32_t point_map_out[2],
                                 std::uint32_t depth_out[2], std::uint32_t confidence_out[2]);

// The same render into existing resources of the camera's size (any handle pointer may be null): a Mono8
// or RGB8 image, a point map (normals written when it has them), a depth map and a confidence map.
ZEMB_API int zemb_virtual_render_into(const char* serial_number, std::uint32_t camera,
                                      const ZembVirtualExposure* exposure, int noisy, const std::uint32_t image[2],
                                      const std::uint32_t point_map[2], const std::uint32_t depth[2],
                                      const std::uint32_t confidence[2]);

// The pattern pictures of one measurement as the camera sees them (docs/virtual.md): `size_out` receives
// how many there are, and the camera's width and height; when `pictures` is not null and holds
// count * width * height bytes (`capacity` says how many it holds) they are written there, one Mono8
// picture after another, else nothing is written and Error_InvalidArgument is returned.
ZEMB_API int zemb_virtual_render_patterns(const char* serial_number, std::uint32_t camera,
                                          const ZembVirtualExposure* exposure, int noisy, unsigned char* pictures,
                                          std::size_t capacity, int size_out[3]);

// The markers of the current scene: writes up to `capacity` of them and sets `*count` to how many
// there are.
ZEMB_API int zemb_virtual_markers(ZembVirtualMarker* markers, int capacity, int* count);
// The circle grids of the current scene, alike; and the world centres of grid `index`, row by row
// (rows * columns * 3 values; `capacity` counts values).
ZEMB_API int zemb_virtual_circle_grids(ZembVirtualCircleGrid* grids, int capacity, int* count);
ZEMB_API int zemb_virtual_circle_centres(int index, double* centres, int capacity);

// The current scene's surfaces as triangles in the world (mm), for a plain triangle ray caster: every
// shape, its curved surfaces cut into flats within 0.01 mm of them. `counts_out` receives how many
// vertices and triangles there are; when `vertices` holds 3 floats per vertex and `triangles` 3 indices
// per triangle (`vertex_capacity` and `triangle_capacity` count values) they are written there, else
// nothing is written and Error_InvalidArgument is returned unless both are null.
ZEMB_API int zemb_virtual_scene_triangles(float* vertices, std::size_t vertex_capacity, std::uint32_t* triangles,
                                          std::size_t triangle_capacity, std::size_t counts_out[2]);

// The noise sequence: setting a seed restarts it, so a process that sets the same seed and captures the
// same way gets the same captures. The seed is 1 until set.
ZEMB_API int zemb_virtual_set_seed(std::uint64_t seed);
ZEMB_API int zemb_virtual_get_seed(std::uint64_t* seed);
// 0 switches every noise off (sensor, depth and reflection outliers); 1 on again. On at start.
ZEMB_API int zemb_virtual_set_noise(int enabled);
ZEMB_API int zemb_virtual_noise_enabled(void);
// 0 leaves out the light that bounces between surfaces from the captures that follow (their pictures
// take the projector's direct light alone); 1 puts it back. On at start.
ZEMB_API int zemb_virtual_set_bounce(int enabled);
ZEMB_API int zemb_virtual_bounce_enabled(void);

// Threads per render, the caller's included: 1 to 64. Until set, the cores the process may run on (its
// CPU affinity at the first render), or the whole number in the environment variable ZEMB_RENDER_THREADS
// (more than 64 meaning 64; other values are ignored). The getter returns the count, never an error.
ZEMB_API int zemb_virtual_set_render_threads(int threads);
ZEMB_API int zemb_virtual_render_threads(void);
}
