// Settings a camera works out from trial captures, the same for both camera kinds: the kind turns the
// caller's options into capture parameters (an X2's measure with its reference camera), these run the
// trials on the camera core and say what they found. Trials leave the frame alone. Each returns false
// with `op`'s error set. docs/capture-options.md states what each one aims at.
#pragma once

#include "cameras/capture/params.h"
#include "cameras/core/camera_core.h"

namespace zemb {

// The longest exposure at which the region's brightest part stays just below saturation.
bool auto_exposure(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi, int& exposure);

// HDR exposures covering the region's range of brightness, shortest first.
struct HdrExposures {
    int count = 0;
    int times[3] = {0, 0, 0};
};
bool auto_hdr_exposures(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                        HdrExposures& out);

// Noise removal suited to the point density a capture with `params` gives.
struct NoiseRemoval {
    double distance = 0;  // mm
    int points = 0;
};
bool auto_noise_removal(const char* op, CameraCore& core, CaptureParams params, NoiseRemoval& out);

// `rounds` (1 to 10) rounds of a trial 2-D capture, each setting the core's balance ratios so that the
// region's mean colour becomes grey. A mono sensor refuses.
bool auto_white_balance(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                        int rounds);

}  // namespace zemb
