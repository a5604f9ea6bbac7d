#include "cameras/camera_core_auto.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cameras/capture_pipeline.h"
#include "core/errors.h"

namespace zemb {
namespace {

// The camera a trial with `params` measures with: an X2's reference camera, an X1's own.
const CameraModel& trial_sensor(const CameraCore& core, const CaptureParams& params) {
    return *core.device->camera(params.stereo.camera != Zemb::CameraID_NONE ? params.stereo.camera : core.camera_id);
}

// The ROI's pixels of the last trial capture's image, `channels` bytes each.
template <typename Visit>
void each_pixel(const CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi, Visit visit) {
    const CameraModel& s = trial_sensor(core, params);
    const int channels = s.color ? 3 : 1;
    const bool whole = roi.width <= 0 || roi.height <= 0;
    const int x0 = whole ? 0 : roi.x, y0 = whole ? 0 : roi.y;
    const int x1 = whole ? s.width : std::min(s.width, roi.x + roi.width);
    const int y1 = whole ? s.height : std::min(s.height, roi.y + roi.height);
    const unsigned char* image = static_cast<const unsigned char*>(core.buffers->image.data());
    for (int v = y0; v < y1; ++v)
        for (int u = x0; u < x1; ++u) visit(image + (std::size_t(v) * s.width + u) * channels, channels);
}

// The brightness below which `share` of the region's pixels lie (the brightest channel of each).
double percentile(const CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi, double share) {
    std::vector<unsigned char> values;
    each_pixel(core, params, roi, [&](const unsigned char* px, int channels) {
        values.push_back(*std::max_element(px, px + channels));
    });
    if (values.empty()) return 0;
    const std::size_t k = std::min(values.size() - 1, std::size_t(share * values.size()));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// The image a capture with `params` sees under its projector at its 3-D settings, rendered as a trial.
bool trial_lit_image(const char* op, CameraCore& core, CaptureParams p, int exposure) {
    p.exposure_time_2d = exposure;
    p.gain_2d = p.exposures.front().gain;
    p.gamma_2d = 1.0;
    p.brightness_2d = p.exposures.front().brightness;
    p.projector_lights_2d = true;
    return capture_frame(op, core, p, TransformRequest(), true, false);
}

constexpr double kBelowSaturation = 250.0;  // the brightest part's target grey level: just below 255
constexpr double kSaturated = 254.0;

// The longest exposure at which the region's part brighter than `share` of it stays below saturation,
// from trial images: radiometry is linear in the exposure time until it clips.
bool exposure_below_saturation(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                               double share, int& out) {
    const SensorLimits& limits = core.device->limits;
    double exposure = std::clamp(params.exposures.front().exposure_time, limits.exposure_min, limits.exposure_max);
    for (int trial = 0; trial < 8; ++trial) {
        if (!trial_lit_image(op, core, params, int(exposure))) return false;
        const double bright = percentile(core, params, roi, share);
        if (bright >= kSaturated && exposure > limits.exposure_min) {
            exposure = std::max<double>(limits.exposure_min, exposure / 2);
            continue;
        }
        exposure = bright > 0 ? exposure * kBelowSaturation / bright : limits.exposure_max;
        break;
    }
    out = int(std::clamp(std::floor(exposure), double(limits.exposure_min), double(limits.exposure_max)));
    return true;
}

}  // namespace

bool auto_exposure(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi, int& exposure) {
    return exposure_below_saturation(op, core, params, roi, 0.995, exposure);
}

bool auto_hdr_exposures(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                        HdrExposures& out) {
    int shortest;
    if (!exposure_below_saturation(op, core, params, roi, 0.995, shortest)) return false;
    // The longest exposure lifts the region's dark parts (its 5th percentile) to a grey level that gives
    // fringes well above the contrast threshold.
    if (!trial_lit_image(op, core, params, shortest)) return false;
    const double dark = std::max(1.0, percentile(core, params, roi, 0.05));
    const SensorLimits& limits = core.device->limits;
    const int longest = int(std::clamp(std::floor(shortest * 120.0 / dark), double(shortest), double(limits.exposure_max)));
    const int middle = int(std::lround(std::sqrt(double(shortest) * longest)));
    out.count = longest > shortest ? 3 : 1;
    out.times[0] = shortest;
    out.times[1] = middle;
    out.times[2] = longest;
    return true;
}

bool auto_noise_removal(const char* op, CameraCore& core, CaptureParams params, NoiseRemoval& out) {
    params.noise_removal = false;
    if (!capture_frame(op, core, params, TransformRequest(), false, false)) return false;
    // Spacing of neighbouring points where the surface is continuous, and how many points there are.
    const CameraModel& s = trial_sensor(core, params);
    const double* points = static_cast<const double*>(core.buffers->points.data());
    std::vector<double> spacing;
    std::size_t measured = 0;
    for (int v = 0; v < s.height; ++v)
        for (int u = 0; u + 1 < s.width; ++u) {
            const double* a = points + 3 * (std::size_t(v) * s.width + u);
            if (a[2] != a[2]) continue;
            ++measured;
            const double* b = a + 3;
            if (b[2] == b[2] && (v + u) % 7 == 0)
                spacing.push_back(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                            (a[2] - b[2]) * (a[2] - b[2])));
        }
    if (spacing.empty()) return fail(Zemb::Error_NoData, op, "the trial capture measured nothing");
    std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
    out.distance = std::min(100.0, 4.0 * spacing[spacing.size() / 2]);
    out.points = int(std::clamp<std::size_t>(measured / 20000, 10, 1000));
    return true;
}

bool auto_white_balance(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                        int rounds) {
    if (!trial_sensor(core, params).color)
        return fail(Zemb::Error_NotSupported, op, "a mono sensor has no colour balance to adjust");
    if (rounds < 1 || rounds > 10)
        return fail(Zemb::Error_InvalidArgument, op, "iterations " + std::to_string(rounds) + " is outside 1 to 10");
    for (int round = 0; round < rounds; ++round) {
        if (!capture_frame(op, core, params, TransformRequest(), true, false)) return false;
        double sum[3] = {0, 0, 0};
        std::size_t used = 0;
        each_pixel(core, params, roi, [&](const unsigned char* px, int) {
            if (std::max({px[0], px[1], px[2]}) >= kSaturated || std::min({px[0], px[1], px[2]}) < 8) return;
            for (int ch = 0; ch < 3; ++ch) sum[ch] += px[ch];
            ++used;
        });
        if (used == 0) return fail(Zemb::Error_NoData, op, "the region holds no pixel that is neither dark nor saturated");
        std::array<float, 3> ratios = core.balance_ratios();
        for (int ch = 0; ch < 3; ++ch)
            ratios[ch] = std::clamp(float(ratios[ch] * sum[1] / sum[ch]), kBalanceMin, kBalanceMax);
        core.set_balance_ratios(ratios);
    }
    return true;
}

}  // namespace zemb
