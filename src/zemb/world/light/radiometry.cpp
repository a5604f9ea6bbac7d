#include "world/light/radiometry.h"

#include <algorithm>
#include <cmath>

#include "world/render/lane_code.h"

namespace zemb {

Radiometry::Radiometry(const VirtualDevice& device, const CameraModel& camera, const RenderSettings& s)
    : scale_(kGreyPerLight * s.exposure.exposure_time / 11.0 * std::pow(10.0, s.exposure.gain / 20.0)),
      brightness_(s.exposure.brightness / 255.0),
      reference_distance_(0.5 * (device.working_distance_near_mm + device.working_distance_far_mm)),
      gamma_(s.gamma),
      contrast_threshold_(s.light_contrast_threshold),
      grey_per_electron_(std::pow(10.0, s.exposure.gain / 20.0) * 255.0 / camera.sensor.full_well),
      read_variance_((grey_per_electron_ * camera.sensor.read_noise) * (grey_per_electron_ * camera.sensor.read_noise)),
      image_step_(256.0 / double(1 << camera.sensor.adc_bits)),
      picture_step_(image_step_ / std::max(1, s.exposure.scans)),
      picture_noise_(1.0 / std::sqrt(double(std::max(1, s.exposure.scans)))),
      // The byte is 255 from a gamma-corrected 254.5 on.
      saturation_(255.0 * std::pow(254.5 / 255.0, s.gamma)),
      lights_image_(s.projector_lights_image) {
    switch (s.projector_color) {
        case Zemb::ProjectorColor_Red: colour_ = {1, 0, 0}; break;
        case Zemb::ProjectorColor_Green: colour_ = {0, 1, 0}; break;
        case Zemb::ProjectorColor_Blue: colour_ = {0, 0, 1}; break;
        default: colour_ = {1, 1, 1}; break;
    }
    mono_colour_ = 1.0 / colour_.sum();
}

ZEMB_LANE_LOOPS void Radiometry::shade(const SurfaceLanes& in, int lanes, ShadingLanes& out) const {
    const double ambient = scale_ * kAmbientLight, on = brightness_ == 0 ? 0.0 : 1.0;
    // The projector's irradiance at each point, then the colours.
    alignas(64) double light[kShadingLanes];
    const double* lx = in.to_projector[0];
    const double* ly = in.to_projector[1];
    const double* lz = in.to_projector[2];
    const double* nx = in.normal[0];
    const double* ny = in.normal[1];
    const double* nz = in.normal[2];
    for (int i = 0; i < lanes; ++i) {
        const double inverse_distance = 1.0 / std::sqrt(lx[i] * lx[i] + ly[i] * ly[i] + lz[i] * lz[i]);  // one division
        const double falloff = brightness_ * (reference_distance_ * inverse_distance) * (reference_distance_ * inverse_distance);
        const double cosine = (nx[i] * lx[i] + ny[i] * ly[i] + nz[i] * lz[i]) * inverse_distance;
        light[i] = in.lit[i] != 0 ? on * std::max(0.0, cosine) * falloff : 0.0;
    }
    for (int c = 0; c < 3; ++c) {
        const double colour = colour_[c];
        const double* albedo = in.albedo[c];
        double* ambient_out = out.ambient[c];
        double* projected_out = out.projected[c];
        for (int i = 0; i < lanes; ++i) {
            ambient_out[i] = ambient * albedo[i];
            projected_out[i] = scale_ * (albedo[i] * light[i]) * colour;
        }
    }
    for (int i = 0; i < lanes; ++i) {
        out.mono_ambient[i] = (out.ambient[0][i] + out.ambient[1][i] + out.ambient[2][i]) / 3;
        out.mono_projected[i] = (out.projected[0][i] + out.projected[1][i] + out.projected[2][i]) * mono_colour_;
        out.mono_glint[i] = 0;
    }
    // The mirror lobe of shiny surfaces, where it lies: few pixels, so one at a time.
    for (int i = 0; i < lanes; ++i) {
        if (!(in.specular[i] > 0 && in.lit[i] && brightness_ != 0)) continue;
        const Eigen::Vector3d normal(in.normal[0][i], in.normal[1][i], in.normal[2][i]);
        const Eigen::Vector3d to_eye(in.to_eye[0][i], in.to_eye[1][i], in.to_eye[2][i]);
        const Eigen::Vector3d to_projector(in.to_projector[0][i], in.to_projector[1][i], in.to_projector[2][i]);
        const double distance = to_projector.norm();
        const Eigen::Vector3d to_light = to_projector / distance;
        const double falloff = brightness_ * (reference_distance_ / distance) * (reference_distance_ / distance);
        const Eigen::Vector3d mirror = 2 * normal.dot(to_light) * normal - to_light;
        const double alignment = std::max(0.0, mirror.dot(to_eye));
        const double lobe = scale_ * in.specular[i] * std::pow(alignment, in.shininess[i]) * falloff;
        double mono_projected = 0;
        for (int c = 0; c < 3; ++c) {
            out.projected[c][i] += lobe * colour_[c];
            mono_projected += out.projected[c][i];
        }
        out.mono_projected[i] = mono_projected * mono_colour_;
        out.mono_glint[i] = lobe * colour_.sum() * mono_colour_;
    }
}

namespace {

// Sensor noise on `values`: the shot noise of the electrons that make each value (Poisson, as normal
// deviates: a pixel holds hundreds to thousands of them) and the read noise, both amplified by the gain,
// times `scale` per unit deviate. The square root in single precision, which is three times faster in
// vector code and exact to 1e-7 of a noise that is itself known to a few per cent.
inline void add_noise(double* values, const double* deviates, int lanes, double grey_per_electron,
                      double read_variance, double scale) {
    for (int i = 0; i < lanes; ++i) {
        const float variance = float(read_variance + grey_per_electron * std::max(0.0, values[i]));
        values[i] += scale * double(std::sqrt(variance)) * deviates[i];
    }
}

// The converter's steps of `step` grey levels on clipped values.
inline void digitise(double* values, int lanes, double step) {
    const double per_step = 1.0 / step;
    for (int i = 0; i < lanes; ++i) values[i] = double(std::int32_t(values[i] * per_step + 0.5)) * step;
}

inline void clip(double* values, int lanes) {
    for (int i = 0; i < lanes; ++i) {
        // std::min and std::max, written out: their references keep the loop from vector code.
        const double floor = values[i] > 0.0 ? values[i] : 0.0;
        values[i] = floor < 255.0 ? floor : 255.0;
    }
}

// Gamma and rounding of clipped values into `levels`.
inline void to_levels(double* values, int lanes, double gamma, std::int32_t* levels) {
    if (gamma != 1.0)
        for (int i = 0; i < lanes; ++i) values[i] = 255.0 * std::pow(values[i] / 255.0, 1.0 / gamma);
    for (int i = 0; i < lanes; ++i) levels[i] = std::int32_t(values[i] + 0.5);
}

}  // namespace

ZEMB_LANE_LOOPS void Radiometry::expose(const ShadingLanes& shade, int begin, int end, int channels,
                                        const double* share, const double* noise, unsigned char* out) const {
    const int lanes = end - begin;
    alignas(64) double values[kShadingLanes], deviates[kShadingLanes];
    for (int c = 0; c < channels; ++c) {
        const double* ambient = (channels == 1 ? shade.mono_ambient : shade.ambient[c]) + begin;
        const double* projected = (channels == 1 ? shade.mono_projected : shade.projected[c]) + begin;
        const double* lit = share + begin;
        for (int i = 0; i < lanes; ++i) values[i] = ambient[i] + lit[i] * projected[i];
        if (noise) {
            // The channel's deviates side by side first, so that the loop over them runs as vector code.
            const double* channel_noise = noise + std::size_t(begin) * channels + c;
            for (int i = 0; i < lanes; ++i) deviates[i] = channel_noise[std::size_t(i) * channels];
        }
        expose_light(values, lanes, noise ? deviates : nullptr, channels, out + c);
    }
}

ZEMB_LANE_LOOPS void Radiometry::expose_light(double* values, int lanes, const double* noise, int channels,
                                              unsigned char* out) const {
    alignas(64) std::int32_t levels[kShadingLanes];  // 0 to 255: 32-bit conversions vectorise, 64-bit ones do not
    if (noise) add_noise(values, noise, lanes, grey_per_electron_, read_variance_, 1.0);
    clip(values, lanes);
    if (noise) digitise(values, lanes, image_step_);
    to_levels(values, lanes, gamma_, levels);
    // Bytes last, in a loop of their own: a store through `out` may alias anything.
    for (int i = 0; i < lanes; ++i) out[i * channels] = static_cast<unsigned char>(levels[i]);
}

ZEMB_LANE_LOOPS void Radiometry::sense(const double* light, const double* noise, int lanes, double* values) const {
    if (values != light) std::copy(light, light + lanes, values);
    if (noise) add_noise(values, noise, lanes, grey_per_electron_, read_variance_, picture_noise_);
    clip(values, lanes);
    if (noise) digitise(values, lanes, picture_step_);
}

ZEMB_LANE_LOOPS void Radiometry::quantise(const double* values, int lanes, unsigned char* out) const {
    alignas(64) double copy[kShadingLanes];
    alignas(64) std::int32_t levels[kShadingLanes];
    std::copy(values, values + lanes, copy);
    to_levels(copy, lanes, gamma_, levels);
    for (int i = 0; i < lanes; ++i) out[i] = static_cast<unsigned char>(levels[i]);
}

}  // namespace zemb
