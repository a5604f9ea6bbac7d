/*
 * Gives the depth noise factor of each capture mode, which the exposure settings template passes
 * to the renderer; unlisted modes get 1.0.
 */
#include "cameras/exposure_settings.h"

namespace zemb {

double capture_mode_noise(Zemb::CaptureMode mode) {
    switch (mode) {
        case Zemb::CaptureMode_Fast: return 1.6;
        case Zemb::CaptureMode_Ultra: return 0.6;
        case Zemb::CaptureMode_Robust: return 1.2;
        case Zemb::CaptureMode_AntiInterReflection: return 1.1;
        default: return 1.0;
    }
}

}  // namespace zemb
