// X1 captures, and what an X1 works out from trial captures: exposure, HDR exposures, noise removal
// and white balance. Also the calibration between its camera and the projector.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <Eigen/Dense>

#include "cameras/capture_pipeline.h"
#include "cameras/encoded_images.h"
#include "cameras/shared_params.h"
#include "cameras/x1_camera.h"

namespace zemb {
namespace {

using Options = Zemb::X1::CaptureOptions;

CaptureParams params_of(const Options& o) {
    CaptureParams p = shared_capture_params(o);
    p.phase_filter_range = o.phase_filter_range;
    p.filter_range = o.filter_range;
    p.truncate_z_min = o.truncate_z_min;
    p.truncate_z_max = o.truncate_z_max;
    p.to_camera_frame = o.transform_to_camera;
    return p;
}

TransformRequest transform_of(const CameraCore& core) {
    TransformRequest request;
    const CustomTransform& t = core.transform();
    request.frame = t.coordinate == Zemb::X1::CustomTransformOptions::CoordinateSelect_Camera     ? TransformFrame::Camera
                    : t.coordinate == Zemb::X1::CustomTransformOptions::CoordinateSelect_CaliBoard ? TransformFrame::Board
                                                                                                 : TransformFrame::None;
    std::copy(t.matrix.begin(), t.matrix.end(), request.matrix);
    return request;
}

// The ROI's pixels of the last trial capture's image, `channels` bytes each.
template <typename Visit>
void each_pixel(const X1Camera& camera, const Zemb::ROI& roi, Visit visit) {
    const CameraModel& s = camera.core.sensor;
    const int channels = s.color ? 3 : 1;
    const bool whole = roi.width <= 0 || roi.height <= 0;
    const int x0 = whole ? 0 : roi.x, y0 = whole ? 0 : roi.y;
    const int x1 = whole ? s.width : std::min(s.width, roi.x + roi.width);
    const int y1 = whole ? s.height : std::min(s.height, roi.y + roi.height);
    const unsigned char* image = static_cast<const unsigned char*>(camera.core.buffers->image.data());
    for (int v = y0; v < y1; ++v)
        for (int u = x0; u < x1; ++u) visit(image + (std::size_t(v) * s.width + u) * channels, channels);
}

// The brightness below which `share` of the region's pixels lie (the brightest channel of each).
double percentile(const X1Camera& camera, const Zemb::ROI& roi, double share) {
    std::vector<unsigned char> values;
    each_pixel(camera, roi, [&](const unsigned char* px, int channels) {
        values.push_back(*std::max_element(px, px + channels));
    });
    if (values.empty()) return 0;
    const std::size_t k = std::min(values.size() - 1, std::size_t(share * values.size()));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// The image a capture with `o` sees under its projector at its 3-D settings, rendered as a trial.
bool trial_lit_image(const char* op, X1Camera& camera, const Options& o, int exposure) {
    CaptureParams p = params_of(o);
    p.exposure_time_2d = exposure;
    p.gain_2d = o.gain_3d;
    p.gamma_2d = 1.0;
    p.projector_lights_2d = true;
    return capture_frame(op, camera.core, p, TransformRequest(), true, false);
}

constexpr double kBelowSaturation = 250.0;  // the brightest part's target grey level: just below 255
constexpr double kSaturated = 254.0;

// The longest exposure at which the region's brightest part (its 99.5th percentile) stays below
// saturation, from trial images: radiometry is linear in the exposure time until it clips.
bool exposure_below_saturation(const char* op, X1Camera& camera, const Options& o, const Zemb::ROI& roi, int& out) {
    const SensorLimits& limits = camera.core.device->limits;
    double exposure = std::clamp(o.exposure_time_3d, limits.exposure_min, limits.exposure_max);
    for (int trial = 0; trial < 8; ++trial) {
        if (!trial_lit_image(op, camera, o, int(exposure))) return false;
        const double bright = percentile(camera, roi, 0.995);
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

bool x1_capture(const char* op, X1Camera& camera, const Options& options, bool image_only) {
    if (!camera.core.check_options(op, camera.table, &options)) return false;
    return capture_frame(op, camera.core, params_of(options), transform_of(camera.core), image_only);
}

}  // namespace zemb

namespace Zemb {

using zemb::X1Camera;

bool X1::GetExtrinsicMatrix(float* matrix16) {
    const char* op = "X1::GetExtrinsicMatrix";
    return zemb::with_x1(op, *this, false, [&](X1Camera& c) {
        if (!c.core.require_open(op)) return false;
        if (!matrix16) return zemb::fail(Error_InvalidArgument, op, "no place given for the matrix");
        // Camera frame -> projector frame: the structured-light pair's calibration.
        const Eigen::Matrix4d m = c.core.device->projector.pose_in_left.inverse() * c.core.sensor.pose_in_left;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) matrix16[4 * r + col] = static_cast<float>(m(r, col));
        return true;
    });
}

bool X1::GetAutoCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    const char* op = "X1::GetAutoCaptureSetting";
    return zemb::with_x1(op, *this, false, [&](X1Camera& c) {
        if (!c.core.check_options(op, c.table, &opts) || !c.core.check_roi(op, roi)) return false;
        int exposure;
        if (!zemb::exposure_below_saturation(op, c, opts, roi, exposure)) return false;
        opts.exposure_time_3d = exposure;
        opts.hdr_exposure_times = 0;
        return true;
    });
}

bool X1::GetAutoHdrCaptureSetting(CaptureOptions& opts, const ROI& roi) {
    const char* op = "X1::GetAutoHdrCaptureSetting";
    return zemb::with_x1(op, *this, false, [&](X1Camera& c) {
        if (!c.core.check_options(op, c.table, &opts) || !c.core.check_roi(op, roi)) return false;
        int shortest;
        if (!zemb::exposure_below_saturation(op, c, opts, roi, shortest)) return false;
        // The longest exposure lifts the region's dark parts (its 5th percentile) to a grey level that
        // gives fringes well above the contrast threshold.
        if (!zemb::trial_lit_image(op, c, opts, shortest)) return false;
        const double dark = std::max(1.0, zemb::percentile(c, roi, 0.05));
        const zemb::SensorLimits& limits = c.core.device->limits;
        const int longest = int(std::clamp(std::floor(shortest * 120.0 / dark), double(shortest), double(limits.exposure_max)));
        const int middle = int(std::lround(std::sqrt(double(shortest) * longest)));
        const int exposures[3] = {shortest, middle, longest};
        opts.hdr_exposure_times = longest > shortest ? 3 : 1;
        for (int i = 0; i < 3; ++i) {
            opts.hdr_exposure_time_content[i] = exposures[i];
            opts.hdr_gain_content[i] = opts.gain_3d;
            opts.hdr_projector_brightness_content[i] = opts.projector_brightness;
            opts.hdr_scan_times_content[i] = std::max(1, opts.hdr_scan_times_content[i]);
        }
        return true;
    });
}

bool X1::GetAutoNoiseRemovalSetting(CaptureOptions& opts) {
    const char* op = "X1::GetAutoNoiseRemovalSetting";
    return zemb::with_x1(op, *this, false, [&](X1Camera& c) {
        if (!c.core.check_options(op, c.table, &opts)) return false;
        CaptureOptions trial = opts;
        trial.use_auto_noise_removal = false;
        trial.noise_removal_distance = 0;
        if (!zemb::capture_frame(op, c.core, zemb::params_of(trial), zemb::TransformRequest(), false, false)) return false;
        // Spacing of neighbouring points where the surface is continuous, and how many points there are.
        const zemb::CameraModel& s = c.core.sensor;
        const double* points = static_cast<const double*>(c.core.buffers->points.data());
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
        if (spacing.empty()) return zemb::fail(Error_NoData, op, "the trial capture measured nothing");
        std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
        opts.use_auto_noise_removal = false;
        opts.noise_removal_distance = std::min(100.0, 4.0 * spacing[spacing.size() / 2]);
        opts.noise_removal_point_number = int(std::clamp<std::size_t>(measured / 20000, 10, 1000));
        return true;
    });
}

bool X1::AutoWhiteBalance(int iterations, const CaptureOptions& opts, const ROI& roi) {
    const char* op = "X1::AutoWhiteBalance";
    return zemb::with_x1(op, *this, false, [&](X1Camera& c) {
        if (!c.core.require_open(op)) return false;
        if (!c.core.sensor.color)
            return zemb::fail(Error_NotSupported, op, "a mono sensor has no colour balance to adjust");
        if (iterations < 1 || iterations > 10)
            return zemb::fail(Error_InvalidArgument, op,
                              "iterations " + std::to_string(iterations) + " is outside 1 to 10");
        if (!c.core.check_options(op, c.table, &opts) || !c.core.check_roi(op, roi)) return false;
        for (int round = 0; round < iterations; ++round) {
            if (!zemb::capture_frame(op, c.core, zemb::params_of(opts), zemb::TransformRequest(), true, false))
                return false;
            double sum[3] = {0, 0, 0};
            std::size_t used = 0;
            zemb::each_pixel(c, roi, [&](const unsigned char* px, int) {
                if (std::max({px[0], px[1], px[2]}) >= zemb::kSaturated || std::min({px[0], px[1], px[2]}) < 8) return;
                for (int ch = 0; ch < 3; ++ch) sum[ch] += px[ch];
                ++used;
            });
            if (used == 0) return zemb::fail(Error_NoData, op, "the region holds no pixel that is neither dark nor saturated");
            std::array<float, 3> ratios = c.core.balance_ratios();
            for (int ch = 0; ch < 3; ++ch)
                ratios[ch] = std::clamp(float(ratios[ch] * sum[1] / sum[ch]), zemb::kBalanceMin, zemb::kBalanceMax);
            c.core.set_balance_ratios(ratios);
        }
        return true;
    });
}

}  // namespace Zemb

namespace Zemb {

bool X1::SaveEncodedImagesData(const char* path) {
    const char* op = "X1::SaveEncodedImagesData";
    return zemb::with_x1(op, *this, false, [&](X1Camera& c) { return zemb::save_encoded_images(op, path, c.core); });
}

}  // namespace Zemb
