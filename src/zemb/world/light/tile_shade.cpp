#include "world/light/tile_shade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/kth_smallest.h"
#include "world/decoding/pattern_decode.h"
#include "world/lens/defocus.h"
#include "world/lens/defocus_image.h"
#include "world/light/noise.h"
#include "world/light/pattern_pictures.h"
#include "world/render/lane_code.h"
#include "world/scene/texture.h"

namespace zemb {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSteepest = 0.17364817766693041;  // cos 80 degrees: steeper surfaces give no fringes

// One generator per tile and kind of noise, so that each kind is drawn in a loop of its own.
enum Stream { kImageStream, kPatternStream, kGlintStream, kStreams };

// A thread's arrays for the tile it shades, allocated once.
struct Lanes {
    SurfaceLanes surface;
    ShadingLanes shading;
    alignas(64) double share[kTilePixels];
    alignas(64) double noise[3 * kTilePixels + RandomLanes::kBatch];
    alignas(64) double z[kTilePixels];
    alignas(64) LaneFlag measured[kTilePixels], steep[kTilePixels], found[kTilePixels];
    // What gather() takes from the shapes before the loops over lanes.
    alignas(64) double ink_albedo[3][kTilePixels];
    alignas(64) double texture[kTilePixels], face_x[kTilePixels], face_y[kTilePixels], grain[kTilePixels];
    alignas(64) double ink[kTilePixels];
    // The pattern pictures and what they decode to.
    alignas(64) double column[kTilePixels], glint_column[kTilePixels];
    alignas(64) double modulation[kTilePixels];  // what the lenses' blur leaves of the fringes
    alignas(64) double partner_pixel[2][kTilePixels];  // an X2's: where the partner decodes the same column
    alignas(64) double projector_z[kTilePixels], next_column[kTilePixels], next_z[kTilePixels];
    // The rays the camera triangulates along (its calibration's), and the tile's own copy where they are
    // not the traced ones.
    const double *ray_x, *ray_y;
    alignas(64) double calibrated_x[kTilePixels], calibrated_y[kTilePixels];
    PatternLanes pictures;
    DecodedLanes decoded;
};

// The albedo with its texture and ink, the directions to the eye and the projector, and whether the
// surface is seen too steeply.
ZEMB_LANE_LOOPS void finish_surfaces(const RenderJob& job, const double (*point)[kTilePixels], int n, Lanes& lanes) {
    SurfaceLanes& s = lanes.surface;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i)
            s.albedo[c][i] = s.albedo[c][i] * (1 + lanes.texture[i] * lanes.grain[i]) * (1 - lanes.ink[i]) +
                             lanes.ink_albedo[c][i] * lanes.ink[i];
    const Eigen::Vector3d& eye = job.eye.centre;
    const Eigen::Vector3d& projector = job.projector.pinhole.centre;
    const double ex = eye.x(), ey = eye.y(), ez = eye.z(), px = projector.x(), py = projector.y(), pz = projector.z();
    for (int i = 0; i < n; ++i) {
        const double x = ex - point[0][i], y = ey - point[1][i], z = ez - point[2][i];
        const double inverse_length = 1.0 / std::sqrt(x * x + y * y + z * z);  // one division, not three
        s.to_eye[0][i] = x * inverse_length;
        s.to_eye[1][i] = y * inverse_length;
        s.to_eye[2][i] = z * inverse_length;
        s.to_projector[0][i] = px - point[0][i];
        s.to_projector[1][i] = py - point[1][i];
        s.to_projector[2][i] = pz - point[2][i];
        const double facing = s.normal[0][i] * s.to_eye[0][i] + s.normal[1][i] * s.to_eye[1][i] +
                              s.normal[2][i] * s.to_eye[2][i];
        lanes.steep[i] = lanes.found[i] == 0 || facing < kSteepest;
    }
}

// Where surfaces with a texture lie in each lane's own face coordinates (x, y of the shape's frame), for a
// run of lanes on one shape.
ZEMB_LANE_LOOPS void face_coordinates(const Shape& shape, const double (*point)[kTilePixels], int first, int end,
                                      double* __restrict face_x, double* __restrict face_y) {
    const Eigen::Matrix3d r = shape.rotation;
    const Eigen::Vector3d o = shape.origin;
    for (int i = first; i < end; ++i) {
        const double dx = point[0][i] - o.x(), dy = point[1][i] - o.y(), dz = point[2][i] - o.z();
        face_x[i] = r(0, 0) * dx + r(1, 0) * dy + r(2, 0) * dz;
        face_y[i] = r(0, 1) * dx + r(1, 1) * dy + r(2, 1) * dz;
    }
}

// The surface points of the tile as the radiometry takes them; lanes without a surface are black. What
// depends on the shape alone is set for each run of lanes on one shape; the arithmetic runs in loops
// over all lanes.
void gather(const RenderJob& job, const TileSight& sight, Lanes& lanes) {
    SurfaceLanes& s = lanes.surface;
    const int n = sight.count;
    const Shape* shapes = job.scene.shapes().data();
    for (int first = 0, end; first < n; first = end) {
        const int index = sight.hits[first].shape;
        for (end = first + 1; end < n && sight.hits[end].shape == index; ++end) {}
        if (index < 0) {  // black and unlit
            for (int i = first; i < end; ++i) {
                lanes.found[i] = false;
                for (int c = 0; c < 3; ++c) s.albedo[c][i] = lanes.ink_albedo[c][i] = 0;
                lanes.texture[i] = lanes.face_x[i] = lanes.face_y[i] = lanes.ink[i] = 0;
                s.specular[i] = 0;
                s.shininess[i] = 1;
                s.lit[i] = false;
            }
            continue;
        }
        const Shape& shape = shapes[index];
        const Surface& surface = shape.surface;
        std::fill(lanes.found + first, lanes.found + end, LaneFlag(1));
        for (int c = 0; c < 3; ++c) std::fill(s.albedo[c] + first, s.albedo[c] + end, surface.albedo[c]);
        std::fill(lanes.texture + first, lanes.texture + end, surface.texture);
        std::fill(s.specular + first, s.specular + end, surface.specular);
        std::fill(s.shininess + first, s.shininess + end, surface.shininess);
        std::copy(sight.lit + first, sight.lit + end, s.lit + first);
        for (int i = first; i < end; ++i) {  // the print's ink where the pixel sees the printed face
            const bool printed = shape.print && sight.hits[i].printed_face;
            for (int c = 0; c < 3; ++c) lanes.ink_albedo[c][i] = printed ? shape.print->ink[c] : 0.0;
            lanes.ink[i] = printed ? sight.ink[i] : 0.0;
        }
        if (surface.texture != 0) {
            face_coordinates(shape, sight.point, first, end, lanes.face_x, lanes.face_y);
        } else {
            std::fill(lanes.face_x + first, lanes.face_x + end, 0.0);
            std::fill(lanes.face_y + first, lanes.face_y + end, 0.0);
        }
    }
    for (int c = 0; c < 3; ++c) std::copy(sight.normal[c], sight.normal[c] + n, s.normal[c]);
    surface_textures(lanes.face_x, lanes.face_y, n, lanes.grain);
    finish_surfaces(job, sight.point, n, lanes);
}

// `count` unit normal deviates, or none without noise.
const double* deviates(const RenderJob& job, RandomLanes& random, int count, double* out) {
    if (!job.noisy) return nullptr;
    random.normals(out, count);
    return out;
}

// The tile's pixels into the image, row by row.
void expose(const RenderJob& job, const TileSight& sight, const Lanes& lanes, int channels, const double* noise,
            unsigned char* picture) {
    const int columns = sight.u1 - sight.u0;
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns)
        job.light.expose(lanes.shading, begin, begin + columns, channels, lanes.share, noise,
                         picture + (std::size_t(v) * job.targets.width + sight.u0) * channels);
}

// The rays the camera triangulates along: its calibration's for the tile's pixels, which differ from the
// traced ones by the calibration's errors.
void calibrated_rays(const RenderJob& job, const TileSight& sight, Lanes& lanes) {
    if (job.measure_rays == job.rays) {
        lanes.ray_x = sight.ray_x;
        lanes.ray_y = sight.ray_y;
        return;
    }
    const int columns = sight.u1 - sight.u0;
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns)
        job.measure_rays->rays(sight.u0, v, columns, lanes.calibrated_x + begin, lanes.calibrated_y + begin);
    lanes.ray_x = lanes.calibrated_x;
    lanes.ray_y = lanes.calibrated_y;
}

// The pattern pictures of the tile: into the render's pictures when wanted, and decoded into depths
// along the pixels' rays when the render measures.
void sense_and_decode(const RenderJob& job, const TileSight& sight, const AreaLight* area,
                      const double (*bounce)[kTilePixels], std::uint64_t stream, bool measuring, Lanes& lanes) {
    const int n = sight.count;
    for (int i = 0; i < n; ++i) lanes.column[i] = sight.lit[i] ? sight.projector_column[i] : 0.0;
    // Where a mirror lobe's light comes from is part of the noise: without noise it is the pixel's own.
    Random glints(job.seed, stream + kGlintStream);
    if (job.noisy) glint_columns(lanes.shading, lanes.column, n, glints, lanes.glint_column);
    else std::copy(lanes.column, lanes.column + n, lanes.glint_column);
    const FringeBlur blur(job.camera, job.device.projector, job.eye.centre, job.eye.rotation,
                          job.projector.pinhole.centre, job.projector.pinhole.rotation, job.patterns.period());
    const bool blurred = !blur.sharp();
    if (blurred) blur.modulation(sight.point[0], sight.point[1], sight.point[2], n, lanes.modulation);
    RandomLanes noise(job.seed, stream + kPatternStream);
    sense_patterns(job, lanes.shading, lanes.column, lanes.glint_column, area, bounce,
                   blurred ? lanes.modulation : nullptr, n,
                   job.noisy ? &noise : nullptr, lanes.pictures);
    if (job.targets.patterns)
        for (int k = 0; k < int(job.targets.patterns->size()); ++k)
            store_pattern(job, sight, lanes.pictures, k, (*job.targets.patterns)[k].data());
    if (!measuring) return;
    decode_patterns(job.patterns, job.light, lanes.pictures, n, lanes.decoded);
    job.column_planes.depths(lanes.ray_x, lanes.ray_y, lanes.decoded.column, n, lanes.z);
}

// An X2's stereo points that agree with the projector's: the stereo depth against the depth of the
// decoded column's light plane, in columns of that plane. The calibration's errors part the two by an
// amount that changes slowly across the image, so each point is held to the tile's median difference:
// within the settings' share of the plane's noise (the phase noise of N shifts, sigma sqrt(2 / N) / A at
// the pictures' mean light, in columns) plus kProjectorAgreementFloor.
void agree_with_projector(const RenderJob& job, const TileSight& sight, Lanes& lanes) {
    const int n = sight.count;
    for (int i = 0; i < n; ++i) lanes.next_column[i] = lanes.decoded.column[i] + 1;
    job.column_planes.depths(lanes.ray_x, lanes.ray_y, lanes.next_column, n, lanes.next_z);
    double* apart = lanes.next_column;  // reused: the columns are done with
    alignas(64) double finite[kTilePixels];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        apart[i] = (lanes.z[i] - lanes.projector_z[i]) / std::abs(lanes.next_z[i] - lanes.projector_z[i]);
        if (lanes.measured[i] && std::isfinite(apart[i])) finite[count++] = apart[i];
    }
    if (count == 0) return;
    alignas(64) double scratch[kTilePixels];
    const double median = kth_smallest(finite, std::size_t(count), std::size_t(count / 2), scratch);
    const int first = job.patterns.first_phase(), steps = job.patterns.phase_steps();
    const double columns_per_radian = job.patterns.period() / (2 * 3.14159265358979323846);
    const double steps_share = std::sqrt(2.0 / steps);
    for (int i = 0; i < n; ++i) {
        if (!lanes.measured[i]) continue;
        double mean = 0;
        for (int k = 0; k < steps; ++k) mean += lanes.pictures.value[first + k][i];
        mean /= steps;
        const double sigma = job.noisy ? columns_per_radian * job.light.picture_sigma(mean) * steps_share /
                                             lanes.decoded.amplitude[i]
                                       : 0.0;
        const double columns = job.settings.projector_agreement * sigma + kProjectorAgreementFloor;
        if (!(std::abs(apart[i] - median) <= columns)) lanes.measured[i] = 0;
    }
}

// Which pixels are measured, and for an X2 the depth at which its partner decodes the same column
// (searched from the depth the projector's calibration gives).
void measure(const RenderJob& job, const TileSight& sight, Lanes& lanes) {
    for (int i = 0, v = sight.v0; v < sight.v1; ++v)
        for (int u = sight.u0; u < sight.u1; ++u, ++i)
            lanes.measured[i] = lanes.decoded.usable[i] && !lanes.steep[i] && lanes.z[i] > 0 && u >= job.roi_x0 &&
                                u < job.roi_x1 && v >= job.roi_y0 && v < job.roi_y1;
    if (!job.match) return;
    const bool check = job.settings.projector_agreement > 0;
    if (check) std::copy(lanes.z, lanes.z + sight.count, lanes.projector_z);
    job.match->match(sight.count, lanes.ray_x, lanes.ray_y, lanes.decoded.column, lanes.measured, lanes.z,
                     lanes.partner_pixel[0], lanes.partner_pixel[1]);
    if (check) agree_with_projector(job, sight, lanes);
}

// The decoded columns, NaN where they are not usable.
void write_codes(const RenderJob& job, const TileSight& sight, const Lanes& lanes) {
    const int columns = sight.u1 - sight.u0;
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns) {
        double* out = job.targets.codes + std::size_t(v) * job.targets.width + sight.u0;
        for (int j = 0; j < columns; ++j) {
            const int i = begin + j;
            out[j] = lanes.decoded.usable[i] && !lanes.steep[i] ? lanes.decoded.column[i] : kNaN;
        }
    }
}

// Copies a row of results into the render's buffer with stores that bypass the cache: a frame is far
// larger than the cache, and plain stores would first read each line they fill.
void stream_out(double* out, const double* row, int count) {
#if defined(__SSE2__)
    int i = 0;
    if (reinterpret_cast<std::uintptr_t>(out) % 16 != 0) out[i] = row[i], ++i;
    if (reinterpret_cast<std::uintptr_t>(out + i) % 16 == 0) {
        for (; i + 2 <= count; i += 2) _mm_stream_pd(out + i, _mm_loadu_pd(row + i));
    }
    for (; i < count; ++i) out[i] = row[i];
#else
    std::memcpy(out, row, sizeof(double) * count);
#endif
}

// The measurement's outputs, row by row: each computed into a row of its own, then streamed out.
ZEMB_LANE_LOOPS void write_measurement(const RenderJob& job, const TileSight& sight, const Lanes& lanes) {
    const RenderTargets& out = job.targets;
    const Eigen::Matrix3d to_camera = job.eye.rotation.transpose();
    const SurfaceLanes& s = lanes.surface;
    const int columns = sight.u1 - sight.u0;
    alignas(64) double row[3 * kTileColumns];
    for (int v = sight.v0, begin = 0; v < sight.v1; ++v, begin += columns) {
        const std::size_t first = std::size_t(v) * out.width + sight.u0;
        const double* x = lanes.ray_x + begin;
        const double* y = lanes.ray_y + begin;
        const LaneFlag* measured = lanes.measured + begin;
        const double* z = lanes.z + begin;
        if (out.points) {
            for (int j = 0; j < columns; ++j) {
                row[3 * j] = measured[j] ? x[j] * z[j] : kNaN;
                row[3 * j + 1] = measured[j] ? y[j] * z[j] : kNaN;
                row[3 * j + 2] = measured[j] ? z[j] : kNaN;
            }
            stream_out(out.points + first * 3, row, 3 * columns);
        }
        if (out.depth) {
            for (int j = 0; j < columns; ++j) row[j] = measured[j] ? z[j] : 0.0;
            stream_out(out.depth + first, row, columns);
        }
        if (out.confidence) {
            const double* confidence = lanes.decoded.confidence + begin;
            for (int j = 0; j < columns; ++j) row[j] = measured[j] ? confidence[j] : 0.0;
            stream_out(out.confidence + first, row, columns);
        }
        if (out.normals) {
            for (int c = 0; c < 3; ++c) {
                const double r0 = to_camera(c, 0), r1 = to_camera(c, 1), r2 = to_camera(c, 2);
                const double* nx = s.normal[0] + begin;
                const double* ny = s.normal[1] + begin;
                const double* nz = s.normal[2] + begin;
                for (int j = 0; j < columns; ++j) row[3 * j + c] = measured[j] ? r0 * nx[j] + r1 * ny[j] + r2 * nz[j] : kNaN;
            }
            stream_out(out.normals + first * 3, row, 3 * columns);
        }
        if (out.correspondence) {
            for (int j = 0; j < columns; ++j) {
                const bool valid = measured[j] && job.match;
                row[2 * j] = valid ? lanes.partner_pixel[0][begin + j] : kNaN;
                row[2 * j + 1] = valid ? lanes.partner_pixel[1][begin + j] : kNaN;
            }
            stream_out(out.correspondence + first * 2, row, 2 * columns);
        }
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed rows are in memory before the tile counts as done
#endif
}

}  // namespace

void pattern_light_of(const RenderJob& job, const TileSight& sight, double (*light)[kTilePixels]) {
    Lanes& lanes = per_thread<Lanes>();
    gather(job, sight, lanes);
    job.light.shade(lanes.surface, sight.count, lanes.shading);
    for (int i = 0; i < sight.count; ++i) lanes.column[i] = sight.lit[i] ? sight.projector_column[i] : 0.0;
    pattern_lights(job.patterns, lanes.shading, lanes.column, lanes.column, sight.count, light);
}

void shade_tile(const RenderJob& job, int tile, const TileSight& sight, const AreaLight* area,
                const double (*bounce)[kTilePixels]) {
    Lanes& lanes = per_thread<Lanes>();
    gather(job, sight, lanes);
    job.light.shade(lanes.surface, sight.count, lanes.shading);

    const RenderTargets& out = job.targets;
    const std::uint64_t stream = std::uint64_t(tile) * kStreams;
    if (out.image && job.image_light) {
        keep_image_light(Defocus(job.camera.lens, job.camera.fx), job.eye.rotation, job.eye.centre, sight,
                         lanes.shading, lanes.found, job.light.image_projector_share(), *job.image_light);
    } else if (out.image) {
        RandomLanes random(job.seed, stream + kImageStream);
        const double* noise = deviates(job, random, sight.count * out.image_channels, lanes.noise);
        for (int i = 0; i < sight.count; ++i) lanes.share[i] = job.light.image_projector_share();
        expose(job, sight, lanes, out.image_channels, noise, out.image);
    }
    const bool measuring = out.points || out.depth || out.confidence || out.normals || out.correspondence;
    if (!(measuring || out.codes || out.patterns)) return;
    calibrated_rays(job, sight, lanes);
    sense_and_decode(job, sight, area, bounce, stream, measuring || out.codes, lanes);
    if (out.codes) write_codes(job, sight, lanes);
    if (!measuring) return;
    measure(job, sight, lanes);
    write_measurement(job, sight, lanes);
}

}  // namespace zemb
