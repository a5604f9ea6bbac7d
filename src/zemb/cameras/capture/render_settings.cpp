/*
 * Turns capture parameters into renderer settings, one set per 3-D exposure and one for the 2-D
 * image, and sums the projector light of the 3-D exposures.
 */
#include "cameras/capture/render_settings.h"

#include "world/light/patterns.h"
#include "world/scene/scene_state.h"

namespace zemb {
int mode_pictures(const VirtualDevice& device, Zemb::CaptureMode mode) {
    return PatternSet(mode, device.projector.width).count();
}

double capture_light(const VirtualDevice& device, const CaptureParams& p) {
    double light = 0;
    // Exposures add up, and the 2-D one is not in this list. Brightness 0.5, time 10, 20 pictures
    // and 2 scans add 200.
    for (const ExposureValues& e : p.exposures)
        light += double(e.brightness) * e.exposure_time * mode_pictures(device, p.mode) * e.scans;
    return light;
}

RenderSettings exposure_settings(const VirtualDevice& device, const CaptureParams& p, const ExposureValues& e) {
    RenderSettings s;
    s.projector_color = p.projector_color != Zemb::ProjectorColor_None ? p.projector_color : device.first_projector_color();
    s.mode = p.mode;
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
    // Starts from the 3-D settings so that colour, region and the rest agree, then overrides what
    // differs; the overrides must come after this call.
    RenderSettings s = exposure_settings(device, p, p.exposure_2d);
    s.gamma = p.gamma_2d;
    s.projector_lights_image = p.projector_lights_2d;
    s.want_points = false;
    s.partner = Zemb::CameraID_NONE;
    return s;
}

}  // namespace zemb
