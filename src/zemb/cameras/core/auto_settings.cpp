#include "cameras/core/auto_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cameras/capture/pipeline.h"
#include "cameras/hardware/device_clock.h"
#include "core/errors.h"
#include "world/render/render.h"
#include "world/scene/scene.h"

namespace zemb {
namespace {

// The camera a trial with `params` measures with: an X2's reference camera, an X1's own.
const CameraModel& trial_sensor(const CameraCore& core, const CaptureParams& params) {
    return *core.device->camera(params.stereo.camera != Zemb::CameraID_NONE ? params.stereo.camera : core.camera_id);
}

// The ROI's pixels of `image` (of the trial sensor's size), `channels` bytes each.
template <typename Visit>
void each_pixel(const CameraModel& s, const unsigned char* image, int channels, const Zemb::ROI& roi, Visit visit) {
    const bool whole = roi.width <= 0 || roi.height <= 0;
    const int x0 = whole ? 0 : roi.x, y0 = whole ? 0 : roi.y;
    const int x1 = whole ? s.width : std::min(s.width, roi.x + roi.width);
    const int y1 = whole ? s.height : std::min(s.height, roi.y + roi.height);
    for (int v = y0; v < y1; ++v)
        for (int u = x0; u < x1; ++u) visit(image + (std::size_t(v) * s.width + u) * channels);
}

// The grey level below which `share` of the region's pixels lie in a trial signal.
double percentile(const CameraModel& sensor, const std::vector<unsigned char>& signal, const Zemb::ROI& roi,
                  double share) {
    std::vector<unsigned char> values;
    each_pixel(sensor, signal.data(), 1, roi, [&](const unsigned char* px) { values.push_back(*px); });
    if (values.empty()) return 0;
    const std::size_t k = std::min(values.size() - 1, std::size_t(share * values.size()));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// What the measurement itself sees at `exposure` with the capture's other settings: the fully lit
// pattern picture (ambient light plus the whole projector, as one grey level per pixel), whose
// saturation is what loses a point. The colour image would mislead: its channels carry the sensor's
// own gains. Rendered into `signal` as a trial exposure that warms the device like a 2-D capture.
bool trial_signal(const char* op, CameraCore& core, const CaptureParams& params, int exposure,
                  std::vector<unsigned char>& signal) {
    if (!core.ready_to_capture(op)) return false;
    const double started = device_now();
    const std::shared_ptr<const Scene> scene = current_scene();
    if (!scene) return fail(Zemb::Error_Internal, op, "no scene to capture");
    const CameraModel& sensor = trial_sensor(core, params);
    ExposureValues e = params.exposures.front();
    e.exposure_time = exposure;
    RenderSettings s = exposure_settings(*core.device, params, e);
    s.gamma = 1.0;
    s.projector_lights_image = true;
    s.want_points = false;
    s.partner = Zemb::CameraID_NONE;
    signal.resize(std::size_t(sensor.width) * sensor.height);
    RenderTargets t;
    t.width = sensor.width;
    t.height = sensor.height;
    t.image = signal.data();
    t.image_channels = 1;
    const Zemb::CameraID camera = params.stereo.camera != Zemb::CameraID_NONE ? params.stereo.camera : core.camera_id;
    s.heat = core.device_heat();
    if (!render(op, *scene, *core.device, core.device_pose(), camera, s, next_noise_seed(), t)) return false;
    core.finish_capture(double(e.brightness) * exposure, 1e-4 * exposure, started);
    return true;
}

constexpr double kBelowSaturation = 250.0;  // the brightest part's target grey level: just below 255
constexpr double kSaturated = 254.0;

// The longest exposure at which the region's part brighter than `share` of it stays below saturation,
// from trial signals: radiometry is linear in the exposure time until it clips. `signal` keeps the
// last trial's.
bool exposure_below_saturation(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                               double share, int& out, std::vector<unsigned char>& signal) {
    const SensorLimits& limits = core.device->limits;
    const CameraModel& sensor = trial_sensor(core, params);
    double exposure = std::clamp(params.exposures.front().exposure_time, limits.exposure_min, limits.exposure_max);
    for (int trial = 0; trial < 8; ++trial) {
        if (!trial_signal(op, core, params, int(exposure), signal)) return false;
        const double bright = percentile(sensor, signal, roi, share);
        if (bright >= kSaturated && exposure > limits.exposure_min) {
            exposure = std::max<double>(limits.exposure_min, std::floor(exposure / 2));  // the one tried next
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
    std::vector<unsigned char> signal;
    return exposure_below_saturation(op, core, params, roi, 0.995, exposure, signal);
}

bool auto_hdr_exposures(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                        HdrExposures& out) {
    int shortest;
    std::vector<unsigned char> signal;
    if (!exposure_below_saturation(op, core, params, roi, 0.995, shortest, signal)) return false;
    // The longest exposure gives the region's dark parts (its 5th percentile) fringes of four times the
    // contrast threshold: enough to measure them, and no longer, so that the three exposures measure most
    // surfaces each and the capture's merge can let them vote reflection outliers away.
    if (!trial_signal(op, core, params, shortest, signal)) return false;
    const double dark = std::max(1.0, percentile(trial_sensor(core, params), signal, roi, 0.05));
    const double target = std::max(24.0, 8.0 * params.light_contrast_threshold);  // fringes are half the light
    const SensorLimits& limits = core.device->limits;
    const int longest = int(std::clamp(std::floor(shortest * target / dark), double(shortest), double(limits.exposure_max)));
    const int middle = int(std::lround(std::sqrt(double(shortest) * longest)));
    out.count = 3;  // three even when they are equal: three draws of the noise to vote among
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

namespace {

// Why a white balance cannot make the region grey: channel `ch` would need the ratio `needed`.
std::string unbalanceable(int ch, double needed, const CaptureParams& params) {
    static const char* const names[3] = {"red", "green", "blue"};
    std::ostringstream text;
    text.precision(3);
    text << "the light in the region is too far from white to balance: grey would need a " << names[ch]
         << " ratio of " << needed << ", outside " << kBalanceMin << " to " << kBalanceMax;
    if (params.projector_lights_2d)
        text << " (the projector's light lights the 2-D image; balance with it off, "
                "use_projector_capturing_2d_image false, under white light)";
    text << "; the ratios were left as they were";
    return text.str();
}

}  // namespace

bool auto_white_balance(const char* op, CameraCore& core, const CaptureParams& params, const Zemb::ROI& roi,
                        int rounds) {
    if (!trial_sensor(core, params).color)
        return fail(Zemb::Error_NotSupported, op, "a mono sensor has no colour balance to adjust");
    if (rounds < 1 || rounds > 10)
        return fail(Zemb::Error_InvalidArgument, op, "iterations " + std::to_string(rounds) + " is outside 1 to 10");
    const std::array<float, 3> before = core.balance_ratios();  // what a failing round puts back
    for (int round = 0; round < rounds; ++round) {
        if (!capture_frame(op, core, params, TransformRequest(), true, false)) {
            core.set_balance_ratios(before);
            return false;
        }
        double sum[3] = {0, 0, 0};
        std::size_t used = 0;
        const CameraModel& sensor = trial_sensor(core, params);
        const unsigned char* image = static_cast<const unsigned char*>(core.buffers->image.data());
        each_pixel(sensor, image, 3, roi, [&](const unsigned char* px) {
            if (std::max({px[0], px[1], px[2]}) >= kSaturated || std::min({px[0], px[1], px[2]}) < 8) return;
            for (int ch = 0; ch < 3; ++ch) sum[ch] += px[ch];
            ++used;
        });
        if (used == 0) {
            core.set_balance_ratios(before);
            return fail(Zemb::Error_NoData, op, "the region holds no pixel that is neither dark nor saturated");
        }
        std::array<float, 3> ratios = core.balance_ratios();
        for (int ch = 0; ch < 3; ++ch) {
            const double needed = ratios[ch] * sum[1] / sum[ch];
            // Grey would need a ratio the sensor does not have: the light is too far from white (the
            // image lit by a one-colour projector). Clamped, the ratio would only wreck that channel
            // and still not make grey, so nothing is changed and the caller is told.
            if (!(needed >= kBalanceMin && needed <= kBalanceMax)) {
                core.set_balance_ratios(before);
                return fail(Zemb::Error_NotSupported, op, unbalanceable(ch, needed, params));
            }
            ratios[ch] = float(needed);
        }
        core.set_balance_ratios(ratios);
    }
    return true;
}

}  // namespace zemb
