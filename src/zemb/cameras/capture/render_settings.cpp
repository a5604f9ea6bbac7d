#include "cameras/capture/render_settings.h"

#include "world/scene/scene_state.h"

namespace zemb {
namespace {

// Depth noise of each mode relative to Normal: fewer patterns are faster and noisier.
double mode_noise(Zemb::CaptureMode mode) {
    switch (mode) {
        case Zemb::CaptureMode_Fast: return 1.6;
        case Zemb::CaptureMode_Ultra: return 0.6;
        case Zemb::CaptureMode_Robust: return 0.8;
        default: return 1.0;
    }
}

}  // namespace

int mode_patterns(Zemb::CaptureMode mode) {
    switch (mode) {
        case Zemb::CaptureMode_Fast: return 8;
        case Zemb::CaptureMode_Ultra: return 24;
        case Zemb::CaptureMode_Robust: return 16;
        case Zemb::CaptureMode_AntiInterReflection: return 20;
        default: return 12;
    }
}

double capture_light(const CaptureParams& p) {
    double light = 0;
    for (const ExposureValues& e : p.exposures) light += double(e.brightness) * e.exposure_time * mode_patterns(p.mode) * e.scans;
    return light;
}

RenderSettings exposure_settings(const VirtualDevice& device, const CaptureParams& p, const ExposureValues& e) {
    RenderSettings s;
    s.projector_color = p.projector_color != Zemb::ProjectorColor_None ? p.projector_color : device.first_projector_color();
    s.noise_factor = mode_noise(p.mode);
    s.light_contrast_threshold = p.light_contrast_threshold;
    s.roi = p.roi;
    s.gamma = p.gamma_3d;
    s.exposure = e;
    s.partner = p.stereo.partner;
    s.projector_agreement = p.stereo.edge_band > 0 ? kEdgeAgreementSigmas : 0.0;
    s.bounce = bounce_enabled();  // kept with the capture, so that its saved pictures are the ones it decoded
    return s;
}

RenderSettings image_settings(const VirtualDevice& device, const CaptureParams& p) {
    RenderSettings s = exposure_settings(device, p, p.exposure_2d);
    s.gamma = p.gamma_2d;
    s.projector_lights_image = p.projector_lights_2d;
    s.want_points = false;
    s.partner = Zemb::CameraID_NONE;
    return s;
}

}  // namespace zemb
