/*
 * Renders the exposures of one capture and merges them into a single measurement with its image.
 * The later exposures, the one-camera render and a separate 2-D image come first; the first
 * exposure is rendered last, straight into the result, and the others are then merged into it.
 * Stronger signals win pixel by pixel, and holes are filled after that merge. An image-only call
 * makes just the 2-D render.
 */
#include "cameras/capture_exposures.h"

#include <cstring>
#include <vector>

#include "cameras/row_bands.h"
#include "cameras/stereo_steps.h"
#include "core/errors.h"

namespace zemb {
namespace {

// Borrowed pointers to one render's result: three doubles per pixel for the points and one for the
// confidence. Both are null for a render that wants an image alone.
struct Measurement {
    double* points;
    double* confidence;
};

bool run(const Shot& shot, const RenderSettings& settings, std::uint64_t seed, Measurement into, unsigned char* image) {
    RenderTargets t;
    t.width = shot.sensor.width;
    t.height = shot.sensor.height;
    t.image_channels = shot.channels;
    t.image = settings.want_image ? image : nullptr;
    t.points = into.points;
    t.confidence = into.confidence;
    return render(shot.op, shot.scene, shot.device, shot.pose, shot.camera, settings, seed, t);
}

// HDR: per pixel the exposure with the strongest signal wins, `into` on a tie (the earlier exposure).
void keep_stronger(const CameraModel& sensor, Measurement into, Measurement other) {
    for_each_pixel_band(sensor.width, sensor.height, [&](std::size_t first, std::size_t end) {
        // The comparison is strict and false for NaN, so a pixel is replaced only by a signal that
        // is really stronger.
        for (std::size_t i = first; i < end; ++i)
            if (other.confidence[i] > into.confidence[i]) {
                into.confidence[i] = other.confidence[i];
                std::memcpy(into.points + 3 * i, other.points + 3 * i, 3 * sizeof(double));
            }
    });
}

}  // namespace

// True when the first 3-D exposure can also supply the image: there is no separate 2-D exposure,
// or its settings equal that exposure's exactly. In the latter case exposures[0] must exist.
bool image_from_3d(const CaptureParams& p, bool image_only) {
    return !image_only && (!p.separate_2d || (p.projector_lights_2d && p.exposure_time_2d == p.exposures[0].exposure_time &&
                                              p.gain_2d == p.exposures[0].gain && p.gamma_2d == p.gamma_3d &&
                                              p.brightness_2d == p.exposures[0].brightness));
}

bool expose(const Shot& shot, const CaptureParams& p, bool image_only, CaptureBuffers& b, const CaptureOutput& out,
            unsigned char* image) {
    const std::size_t exposures = image_only ? 0 : p.exposures.size();
    const bool fill = !image_only && p.stereo.fill_from_one_camera;
    const bool shared_image = image_from_3d(p, image_only);
    // All seeds are drawn up front in a fixed order, so rendering the first exposure last does not
    // change which seed it gets. With two exposures, a fill and an image of its own, seeds 0 and 1
    // go to the exposures, 2 to the fill and 3 to the image.
    std::vector<std::uint64_t> seeds(exposures + fill + !shared_image);
    for (std::uint64_t& seed : seeds) seed = next_noise_seed();
    const std::uint64_t* fill_seed = seeds.data() + exposures;
    const std::uint64_t* image_seed = fill_seed + fill;

    const std::size_t pixels = std::size_t(shot.sensor.width) * shot.sensor.height;
    // `merged` collects the second exposure and those after it; `extra` holds each exposure from
    // the third on until it is merged, and then the fill. One exposure without a fill needs
    // neither.
    Measurement merged{nullptr, nullptr}, extra{nullptr, nullptr};
    if (exposures > 1) merged = {sized<double>(b.merged_points, 3 * pixels), sized<double>(b.merged_confidence, pixels)};
    if (exposures > 2 || fill) extra = {sized<double>(b.extra_points, 3 * pixels), sized<double>(b.extra_confidence, pixels)};
    if ((exposures > 1 && (!merged.points || !merged.confidence)) || ((exposures > 2 || fill) && (!extra.points || !extra.confidence)))
        return fail(Zemb::Error_OutOfMemory, shot.op, "no memory for the capture's work buffers");

    // Into work memory first: the exposures after the first, merged in their order ...
    for (std::size_t e = 1; e < exposures; ++e) {
        RenderSettings s = exposure_settings(shot.device, p, p.exposures[e]);
        s.want_image = false;
        if (!run(shot, s, seeds[e], e == 1 ? merged : extra, nullptr)) return false;
        if (e > 1) keep_stronger(shot.sensor, merged, extra);
    }
    // ... what the reference camera and the projector see without the partner, to fill the rest ...
    if (fill) {
        // The fill can overwrite `extra` now, as the last exposure in it has been merged.
        RenderSettings s = exposure_settings(shot.device, p, p.exposures.front());
        s.partner = Zemb::CameraID_NONE;
        s.want_image = false;
        if (!run(shot, s, *fill_seed, extra, nullptr)) return false;
    }
    // ... and a 2-D image of its own.
    if (!shared_image && !run(shot, image_settings(shot.device, p), *image_seed, {nullptr, nullptr}, image)) return false;
    // Image-only: shared_image is false then, so the image has been rendered above.
    if (exposures == 0) return true;

    // Then the first exposure straight into the result.
    RenderSettings s = exposure_settings(shot.device, p, p.exposures.front());
    s.want_image = shared_image;
    const Measurement result{out.points, out.confidence};
    if (!run(shot, s, seeds[0], result, out.image)) return false;
    // The first exposure is the `into` side, so it keeps a pixel on a tie with any later one.
    if (exposures > 1) keep_stronger(shot.sensor, result, merged);
    if (fill) fill_holes(PointGrid{shot.sensor.width, shot.sensor.height, out.points}, out.confidence, extra.points, extra.confidence);
    return true;
}

}  // namespace zemb
