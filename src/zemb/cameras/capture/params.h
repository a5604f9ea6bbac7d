// What a capture does, in terms both camera kinds share: each kind turns its option record into this.
#pragma once

#include <vector>

#include "world/render/exposure_values.h"
#include "zemb/records.h"

namespace zemb {

class Frame;

constexpr double kEdgeAgreementSigmas = 6.0;

// What an X2 capture adds: which of its cameras measures (and gets the result), the second camera that
// must see a point too, and the steps two cameras allow.
struct StereoRequest {
    Zemb::CameraID camera = Zemb::CameraID_NONE;   // the reference camera; NONE: the camera core's own
    Frame* frame = nullptr;                        // that camera's frame; null: the core's
    Zemb::CameraID partner = Zemb::CameraID_NONE;  // NONE: one camera and the projector (an X1)
    bool fill_from_one_camera = false;  // fill what only the reference camera and the projector see
    // 0: no edge filter. Otherwise runs of up to this many points that stand apart from both their ends are
    // removed, and so are the points that disagree with the projector's triangulation (by more than
    // kEdgeAgreementSigmas times its noise) or continue no surface (cameras/capture/surface_continuation.h).
    int edge_band = 0;
    // Where the partner sees each final point (before the custom transformation), x and y per pixel, NaN
    // where there is none; null: not wanted. Written only when the capture succeeds.
    double* correspondence = nullptr;
    // The partner's 2-D image, when it is the picture of the first exposure: its render for the
    // measurement takes it at once. Null: not wanted, or taken apart.
    unsigned char* partner_image = nullptr;
};

struct CaptureParams {
    // 3-D: one exposure, or 2 to 3 merged per pixel (HDR: the exposure with the strongest signal wins),
    // each repeated `scans` times and averaged.
    std::vector<ExposureValues> exposures;
    double gamma_3d = 1.0;
    Zemb::CaptureMode mode = Zemb::CaptureMode_Normal;
    int light_contrast_threshold = 3;
    Zemb::ProjectorColor projector_color = Zemb::ProjectorColor_None;  // None: the device's first
    int phase_filter_range = 0;        // drops points whose confidence is below range / 40
    double confidence_threshold = 0;   // drops points whose confidence is below it
    int filter_range = 0;              // mm: drops points this far from their 3 x 3 neighbours' median depth
    Zemb::ROI roi{};                   // measured region; all zero is the whole sensor
    double truncate_z_min = -9999, truncate_z_max = 9999;
    // Isolated points: clusters of fewer than `noise_points` points, joined where neighbours lie within
    // `noise_distance` mm (0: four pixel footprints at the point's depth), are removed.
    bool noise_removal = true;
    double noise_distance = 0;
    int noise_points = 40;
    int reflection_threshold = 0;      // 1..100: removes points standing out of their surface (reflections)
    int smoothness = 0;                // 0..3: edge-keeping smoothing of depth, window grows with the level
    double smooth_sigma = 1.75;
    int bilateral_kernel = 0;          // 0: none (or automatic); odd pixel window otherwise
    bool bilateral_auto = true;
    double bilateral_depth_sigma = 0, bilateral_space_sigma = 0;
    double downsample_distance = 0;    // mm: one point per cube of this side
    bool normals = false;
    int normal_radius = 5;             // pixels
    bool to_camera_frame = true;       // false: the device frame (its left camera's)

    // The 2-D image: its own exposure (or, without one, the image of the 3-D exposure) and whether the
    // projector lights it.
    bool separate_2d = true;
    ExposureValues exposure_2d;  // one scan
    double gamma_2d = 1.0;
    bool projector_lights_2d = true;

    StereoRequest stereo;
};

}  // namespace zemb
