/*
 * Runs the renders of one capture and combines them into a single measurement. Later HDR
 * exposures, the one-camera fill and a separate 2-D image are rendered first, into work buffers;
 * the first exposure then goes straight into the result, where the others are merged in and holes
 * are filled. Each render goes through one helper that applies the device's heat and picks the
 * targets. A failed step ends the capture at once, and the record is written only after the last
 * step.
 */
#include "cameras/capture/exposures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cameras/capture/row_bands.h"
#include "cameras/capture/stereo_steps.h"
#include "core/errors.h"

namespace zemb {
namespace {

// Borrowed buffers of one render: three doubles per pixel for the points, one for the confidence.
// Both are null for a render that only takes a picture.
struct Measurement {
    double* points;
    double* confidence;
};

bool run(const Shot& shot, const RenderSettings& settings, std::uint64_t seed, Measurement into, unsigned char* image,
         double* partner_codes, unsigned char* partner_image = nullptr, const RowsDone* rows_done = nullptr) {
    RenderTargets t;
    t.width = shot.sensor.width;
    t.height = shot.sensor.height;
    t.image_channels = shot.channels;
    t.image = settings.want_image ? image : nullptr;
    t.points = into.points;
    t.confidence = into.confidence;
    t.partner_codes = partner_codes;
    t.partner_image = partner_image;
    if (rows_done) t.rows_done = &rows_done->work, t.band_rows = rows_done->band_rows;
    // The caller's settings are const, and those for the fill and the separate image arrive
    // without the shot's heat, so it is set on a copy for every render.
    RenderSettings warmed = settings;
    warmed.heat = shot.heat;
    return render(shot.op, shot.scene, shot.device, shot.pose, shot.camera, warmed, seed, t);
}

// HDR: merges the other exposures into `into`, pixel by pixel. Where three measured a point, the depth
// most of them agree on wins: reflection outliers of a shiny surface are drawn anew in each exposure, so
// one of them cannot outvote the others; among the depths within kAgreeMm of the median the strongest
// signal is taken. Elsewhere the strongest signal wins, the earlier exposure on a tie.
constexpr double kAgreeMm = 0.5;

// `count` is at most 2, since the arrays below hold three candidates. Each pixel reads and writes
// only its own index, so the bands do not depend on each other.
void merge_exposures(const CameraModel& sensor, Measurement into, const Measurement* others, std::size_t count) {
    for_each_pixel_band(sensor.width, sensor.height, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            const double* point[3];
            double strength[3], depth[3];
            std::size_t n = 0;
            for (std::size_t r = 0; r <= count; ++r) {
                const Measurement& m = r == 0 ? into : others[r - 1];
                const double* p = m.points + 3 * i;
                // NaN is unequal to itself, so this keeps only measured points. Candidates are
                // packed in exposure order, the result's own first.
                if (m.confidence[i] > 0 && p[2] == p[2]) point[n] = p, strength[n] = m.confidence[i], depth[n] = p[2], ++n;
            }
            if (n == 0) continue;
            double median = 0;
            if (n == 3) {
                // This reorders `depth`, which then no longer lines up with `point` and
                // `strength`; the loop below therefore reads each depth through `point`.
                std::nth_element(depth, depth + 1, depth + 3);
                median = depth[1];
            }
            std::size_t best = n;
            // With depths 800.1, 800.3 and 812.0 the median is 800.3: the third is 11.7 mm off and
            // is out however strong, and the stronger of the other two wins. The median itself
            // passes, so `best` is always found.
            for (std::size_t k = 0; k < n; ++k)
                if ((n < 3 || std::abs(point[k][2] - median) <= kAgreeMm) && (best == n || strength[k] > strength[best]))
                    best = k;
            // The winner is already in place, and memcpy must not be given overlapping ranges.
            if (point[best] == into.points + 3 * i) continue;
            into.confidence[i] = strength[best];
            std::memcpy(into.points + 3 * i, point[best], 3 * sizeof(double));
        }
    });
}

}  // namespace

bool image_from_3d(const CaptureParams& p, bool image_only) {
    // `exposures[0]` is read only for a separate, projector-lit image, so the list must not be
    // empty then.
    return !image_only && (!p.separate_2d || (p.projector_lights_2d && p.exposure_2d.exposure_time == p.exposures[0].exposure_time &&
                                              p.exposure_2d.gain == p.exposures[0].gain && p.gamma_2d == p.gamma_3d &&
                                              p.exposure_2d.brightness == p.exposures[0].brightness));
}

bool expose(const Shot& shot, const CaptureParams& p, bool image_only, CaptureBuffers& b, const CaptureOutput& out,
            unsigned char* image, MeasurementRecord& record, const RowsDone* rows_done) {
    // At most three exposures, as the options allow.
    const std::size_t exposures = image_only ? 0 : std::min<std::size_t>(p.exposures.size(), 3);
    const bool fill = !image_only && p.stereo.fill_from_one_camera;
    const bool shared_image = image_from_3d(p, image_only);
    // One seed per render, laid out as exposures, fill, image: two exposures with both extras give
    // indices 0 and 1, 2, and 3. The pointers below may point past the end when their render is
    // absent, and are read only when it is present.
    std::vector<std::uint64_t> seeds(exposures + fill + !shared_image);
    for (std::uint64_t& seed : seeds) seed = next_noise_seed();
    const std::uint64_t* fill_seed = seeds.data() + exposures;
    const std::uint64_t* image_seed = fill_seed + fill;

    const std::size_t pixels = std::size_t(shot.sensor.width) * shot.sensor.height;
    Measurement more[2] = {{nullptr, nullptr}, {nullptr, nullptr}}, filling{nullptr, nullptr};
    if (exposures > 1) more[0] = {sized<double>(b.second_points, 3 * pixels), sized<double>(b.second_confidence, pixels)};
    if (exposures > 2) more[1] = {sized<double>(b.third_points, 3 * pixels), sized<double>(b.third_confidence, pixels)};
    if (fill) filling = {sized<double>(b.fill_points, 3 * pixels), sized<double>(b.fill_confidence, pixels)};
    for (std::size_t e = 1; e < exposures; ++e)
        if (!more[e - 1].points || !more[e - 1].confidence)
            return fail(Zemb::Error_OutOfMemory, shot.op, "no memory for the capture's work buffers");
    if (fill && (!filling.points || !filling.confidence))
        return fail(Zemb::Error_OutOfMemory, shot.op, "no memory for the capture's work buffers");
    double* codes = nullptr;
    if (exposures > 0 && p.stereo.partner != Zemb::CameraID_NONE) {
        const CameraModel& partner = *shot.device.camera(p.stereo.partner);
        const std::size_t partner_pixels = std::size_t(partner.width) * partner.height;
        static_assert(2 * sizeof(int) == sizeof(double), "the clusters' block holds a double per pixel");
        // Borrows the block the noise removal uses later, so the caller must have sized it to two
        // ints per sensor pixel beforehand. A partner of another resolution gets its own block.
        codes = partner_pixels == pixels ? static_cast<double*>(b.clusters.data())
                                         : sized<double>(b.partner_codes, partner_pixels);
        if (!codes) return fail(Zemb::Error_OutOfMemory, shot.op, "no memory for the capture's work buffers");
    }

    std::vector<RenderSettings> settings;
    for (std::size_t e = 0; e < exposures; ++e) {
        settings.push_back(exposure_settings(shot.device, p, p.exposures[e]));
        settings.back().want_image = e == 0 && shared_image;
        settings.back().heat = shot.heat;  // kept with the record: its pictures are rendered again alike
    }
    // Into work memory first: the exposures after the first ...
    for (std::size_t e = 1; e < exposures; ++e)
        if (!run(shot, settings[e], seeds[e], more[e - 1], nullptr, codes)) return false;
    // ... what the reference camera and the projector see without the partner, to fill the rest ...
    if (fill) {
        RenderSettings s = exposure_settings(shot.device, p, p.exposures.front());
        s.partner = Zemb::CameraID_NONE;
        s.want_image = false;
        if (!run(shot, s, *fill_seed, filling, nullptr, nullptr)) return false;
    }
    // ... and a 2-D image of its own.
    if (!shared_image && !run(shot, image_settings(shot.device, p), *image_seed, {nullptr, nullptr}, image, nullptr))
        return false;
    // A picture-only capture ends here: it has no point buffers, and the record stays as it came.
    if (exposures == 0) return true;

    // Then the first exposure straight into the result.
    const Measurement result{out.points, out.confidence};
    if (!run(shot, settings[0], seeds[0], result, out.image, codes, p.stereo.partner_image, rows_done)) return false;
    // Merging comes before filling, so a one-camera point is considered only after all the
    // exposures.
    if (exposures > 1) merge_exposures(shot.sensor, result, more, exposures - 1);
    if (fill) fill_holes(PointGrid{shot.sensor.width, shot.sensor.height, out.points}, out.confidence, filling.points, filling.confidence);
    // Moved only now because the render above still reads `settings[0]`. The seeds of the fill and
    // the separate image are left out.
    record.exposures = std::move(settings);
    record.seeds.assign(seeds.begin(), seeds.begin() + exposures);
    return true;
}

}  // namespace zemb
