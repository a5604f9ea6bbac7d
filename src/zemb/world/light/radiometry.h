// Light and sensor: how bright a surface point looks to a camera under ambient light and the projector,
// and the grey values a sensor makes of that light: electrons with their shot noise, read noise, the
// gain, saturation and the converter's quantisation, then gamma and 8 bits. docs/virtual.md states the
// model and its constants.
//
// Every step works on the pixels of a tile at once, as arrays ("lanes"), so that its loops vectorise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Eigen/Core>

#include "system/device_model.h"
#include "world/light/noise.h"
#include "world/render/render.h"
#include "world/scene/scene.h"

namespace zemb {

constexpr int kShadingLanes = 256;  // a tile's pixels

// A lane's yes or no, as wide as a double: loops that mix both vectorise only then.
using LaneFlag = std::int64_t;

// Surface points as the renderer found them. Lanes without a surface have zero albedo and are not lit.
struct SurfaceLanes {
    alignas(64) double albedo[3][kShadingLanes];  // red, green, blue
    alignas(64) double normal[3][kShadingLanes];  // unit, world
    alignas(64) double to_eye[3][kShadingLanes];  // unit, world
    alignas(64) double to_projector[3][kShadingLanes];  // from the point to the projector, world
    alignas(64) double specular[kShadingLanes], shininess[kShadingLanes];
    alignas(64) LaneFlag lit[kShadingLanes];
};

// The same points as the camera sees them, in grey levels before noise, gamma and rounding.
struct ShadingLanes {
    alignas(64) double ambient[3][kShadingLanes];    // red, green, blue under ambient light alone
    alignas(64) double projected[3][kShadingLanes];  // what the fully lit projector adds
    alignas(64) double mono_ambient[kShadingLanes], mono_projected[kShadingLanes];  // a monochrome sensor's
    // The part of mono_projected that the mirror lobe of a shiny surface adds: light reflected towards
    // the camera from elsewhere on the surface's glossy spread, so it carries another column's pattern.
    alignas(64) double mono_glint[kShadingLanes];
};

class Radiometry {
public:
    Radiometry(const VirtualDevice& device, const CameraModel& camera, const RenderSettings& settings);

    void shade(const SurfaceLanes& surface, int lanes, ShadingLanes& out) const;

    // Writes `channels` bytes per lane from `begin` to `end` at out[(lane - begin) * channels]; with
    // `noise` (unit normal deviates, `channels` per lane, same indexing as the lanes), adds sensor noise
    // and quantisation first. `projector_share[lane]` scales the projector's light: image_projector_share() for the 2-D
    // image, the pattern's value there for a pattern image.
    void expose(const ShadingLanes& shade, int begin, int end, int channels, const double* projector_share,
                const double* noise, unsigned char* out) const;

    // One channel's light (grey levels before noise, `lanes` values, changed in place) into bytes at
    // out[lane * channels]: with `noise` (a unit deviate per lane) sensor noise and quantisation first,
    // then clipping, gamma and rounding, as expose does.
    void expose_light(double* values, int lanes, const double* noise, int channels, unsigned char* out) const;

    // The grey values of a pattern picture before gamma and rounding: `light` (grey levels, per lane)
    // with sensor noise from `noise` (unit deviates per lane; null for none), averaged over the repeated
    // scans, then clipped to the sensor's range and quantised by its converter (the averaged scans' values
    // in finer steps). Without noise the sensor is ideal: no quantisation either. `values` may be `light`.
    void sense(const double* light, const double* noise, int lanes, double* values) const;

    // The standard deviation (grey levels) of a pattern picture's sensed value where its light is `value`.
    double picture_sigma(double value) const {
        return picture_noise_ * std::sqrt(read_variance_ + grey_per_electron_ * std::max(0.0, value));
    }

    // Those values as the 8-bit picture stores them (gamma, rounding).
    void quantise(const double* values, int lanes, unsigned char* out) const;

    // Whether a sensed value stores as 255 in its picture: the sensor was saturated there.
    bool saturated(double value) const { return value >= saturation_; }

    // Fringe amplitude (grey levels) below which a pixel is not measured.
    double contrast_threshold() const { return contrast_threshold_; }

    // The projector's share of the 2-D image: 1 under its light, 0 under ambient light only.
    double image_projector_share() const { return lights_image_ ? 1.0 : 0.0; }

private:
    double scale_;          // grey levels per unit of reflected light
    double brightness_;     // projector, 0..1
    Eigen::Vector3d colour_;  // which of red, green, blue the projector emits
    double mono_colour_;    // 1 / number of colours it emits
    double reference_distance_;
    double gamma_;
    double contrast_threshold_;
    double grey_per_electron_;  // at this gain
    double read_variance_;      // grey levels squared, at this gain
    double image_step_;         // the converter's step in grey levels
    double picture_step_;       // the step of the pattern pictures' averaged scans
    double picture_noise_;  // the pattern pictures' sensor noise relative to one scan's, after averaging
    double saturation_;     // the sensed value from which a picture stores 255
    bool lights_image_;
};

// The constants of the model.
constexpr double kAmbientLight = 0.06;        // ambient irradiance relative to the full projector at its
                                              // reference distance
constexpr double kGreyPerLight = 240.0;       // grey levels of a white (albedo 1) surface fully lit at the
                                              // reference distance, exposure 11, gain 0 dB: the
                                              // projector's power, 94 % of the full well there

}  // namespace zemb
