// The renderer's contract with the cameras: what one exposure of one camera of a device measures in the
// shared world. A pure function of (scene, device, device pose, camera, settings, seed): thread-safe, no
// global state, writing only into buffers the caller owns (a camera's frame, or new handles made by the
// ground-truth interface).
//
// The cameras turn their option records into RenderSettings (both camera kinds share this struct) and do
// what a camera does after the exposure themselves: HDR merging, filters, smoothing, downsampling,
// normals from neighbourhoods and the custom transformation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "system/device_model.h"
#include "world/render/exposure_values.h"
#include "zemb/records.h"

namespace zemb {

class Scene;  // world/scene/scene.h

// Settings of one exposure, in the units of the capture options.
struct RenderSettings {
    ExposureValues exposure;
    double gamma = 1.0;                     // applied to the 8-bit image
    Zemb::ProjectorColor projector_color = Zemb::ProjectorColor_Blue;
    bool projector_lights_image = true;     // the 2-D image is taken under the projector's light
    Zemb::CaptureMode mode = Zemb::CaptureMode_Normal;  // whose patterns are projected (world/light/patterns.h)
    int light_contrast_threshold = 3;       // fringe modulation below this (grey levels) is not measured
    Zemb::ROI roi{};                        // sensor region measured; an empty region is the whole sensor
    bool want_image = true;
    bool want_points = true;
    bool want_patterns = false;             // fill RenderTargets::patterns
    // X2: the points are triangulated between the measuring camera and this second camera of the device,
    // joined where both decode the same projector column; the position in the second goes to
    // RenderTargets::correspondence. CameraID_NONE: triangulated with the projector.
    Zemb::CameraID partner = Zemb::CameraID_NONE;
    // With a partner and above 0: a point is measured only where its depth agrees with what this camera
    // and the projector triangulate from the same decoded column, as its neighbours' do (the calibration's
    // errors part the two a little, alike across a tile), within this many times that triangulation's
    // noise plus kProjectorAgreementFloor columns: the partner pixels that straddle a rim, or see another
    // surface than this camera, match a column the projector did not cast there.
    double projector_agreement = 0;
    // The device's heat (degrees above the room), which moves its true optics (system/true_optics.h).
    double heat = 0.0;
    // Triangulate with the true optics instead of the calibration the device reports: the ground truth's
    // renders.
    bool true_calibration = false;
    // Light that bounces between surfaces in the pattern pictures (world/light/bounce.h); off for the
    // ground truth's points, which lie on the surfaces.
    bool bounce = true;
};

constexpr double kProjectorAgreementFloor = 0.05;  // projector columns

// Buffers of the full sensor size (rows without gaps), each optional (null: not produced).
struct RenderTargets {
    int width = 0;
    int height = 0;
    unsigned char* image = nullptr;  // width * height * image_channels bytes
    int image_channels = 1;          // 1 (Mono8) or 3 (RGB8)
    double* points = nullptr;        // x, y, z in mm in the camera frame; NaN where nothing is measured
    double* depth = nullptr;         // z of the point; 0 where nothing is measured
    double* confidence = nullptr;    // 0 (nothing) .. 1 (strong, clean signal)
    double* normals = nullptr;       // true unit surface normals facing the camera; NaN where none
    double* correspondence = nullptr;  // x, y in the partner camera's image; NaN where none
    double* codes = nullptr;         // the projector column each pixel decodes; NaN where none
    // Work memory for a render with a partner: its decoded columns, the partner's sensor size. Null: the
    // render allocates it.
    double* partner_codes = nullptr;
    // The partner's 2-D image (its sensor's channels), taken in the same render: the pictures it decodes
    // are of the same exposure. Null: not wanted.
    unsigned char* partner_image = nullptr;
    // The phase-shifted fringe and Gray-code images the measurement used, as the camera saw them: one
    // width * height Mono8 picture each, in pattern order (see docs/virtual.md).
    std::vector<std::vector<unsigned char>>* patterns = nullptr;
    // Called on the renderer's threads for each band of `band_rows` rows (a multiple of the tiles' 4) as
    // soon as all of its pixels are rendered, so that work on those rows alone needs no pass of its own
    // after the render. Null: none.
    const std::function<void(int first_row, int end_row)>* rows_done = nullptr;
    int band_rows = 0;
};

// What `camera` of `device`, with the device at `device_pose_in_world` (the catalogue pose, or that pose
// drifted by temperature), sees of `scene` in one exposure. Noise is drawn from a generator seeded by
// `seed` alone. Returns false with the error set for `op` when the settings are unusable.
bool render(const char* op, const Scene& scene, const VirtualDevice& device,
            const Eigen::Matrix4d& device_pose_in_world, Zemb::CameraID camera, const RenderSettings& settings,
            std::uint64_t seed, RenderTargets& targets);

// render() with the noise chosen by the caller instead of by the process-wide switch: the ground truth's
// noise-free renders.
bool render_exposure(const char* op, const Scene& scene, const VirtualDevice& device,
                     const Eigen::Matrix4d& device_pose_in_world, Zemb::CameraID camera,
                     const RenderSettings& settings, std::uint64_t seed, bool noisy, RenderTargets& targets);

// The noise seed of the partner camera's pictures in a render drawn with `seed`: its sensor noise is its
// own.
std::uint64_t partner_seed(std::uint64_t seed, Zemb::CameraID partner);

// The scene every camera renders now: the built-in one, ZEMB_SCENE's at SystemInit, or one loaded through
// the virtual interface. Holding the pointer keeps that scene alive through a render while another loads.
std::shared_ptr<const Scene> current_scene();

// The next seed of the process-wide noise sequence (seeded through the virtual interface, so the same
// seed in a new process reproduces the same captures), and whether noise is switched off.
std::uint64_t next_noise_seed();
bool noise_enabled();

}  // namespace zemb
