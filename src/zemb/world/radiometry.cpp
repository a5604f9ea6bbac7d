/*
 * Converts surface geometry, albedo and device settings into grey levels, and those into image
 * bytes or depth noise. The constructor reduces the settings to a few factors. shade splits the
 * light into an ambient and a projected part, which expose then mixes by a share per pixel.
 * noisy_depth relies on the modulation and outlier chances that shade leaves in the same lanes.
 */
#include "world/radiometry.h"

#include <algorithm>
#include <cmath>

namespace zemb {

// Grey levels grow in proportion to exposure time, and by ten for each 20 of gain. Depth noise
// falls with the root of the scan count: 4 scans halve it, and a count below 1 is taken as 1.
Radiometry::Radiometry(const VirtualDevice& device, const RenderSettings& s)
    : scale_(kGreyPerLight * s.exposure_time / 11.0 * std::pow(10.0, s.gain / 20.0)),
      brightness_(s.projector_brightness / 255.0),
      reference_distance_(0.5 * (device.working_distance_near_mm + device.working_distance_far_mm)),
      gamma_(s.gamma),
      contrast_threshold_(s.light_contrast_threshold),
      depth_noise_(kDepthNoise * s.noise_factor / std::sqrt(double(std::max(1, s.scan_times)))),
      lights_image_(s.projector_lights_image) {
    switch (s.projector_color) {
        case Zemb::ProjectorColor_Red: colour_ = {1, 0, 0}; break;
        case Zemb::ProjectorColor_Green: colour_ = {0, 1, 0}; break;
        case Zemb::ProjectorColor_Blue: colour_ = {0, 0, 1}; break;
        default: colour_ = {1, 1, 1}; break;
    }
    // Makes the mono value the mean over the lit channels: a third of the sum for white, the whole
    // sum for a single colour.
    mono_colour_ = 1.0 / colour_.sum();
}

void Radiometry::shade(const SurfaceLanes& in, int lanes, ShadingLanes& out) const {
    const double ambient = scale_ * kAmbientLight, on = brightness_ == 0 ? 0.0 : 1.0;
    for (int i = 0; i < lanes; ++i) {
        const double lx = in.to_projector[0][i], ly = in.to_projector[1][i], lz = in.to_projector[2][i];
        const double distance = std::sqrt(lx * lx + ly * ly + lz * lz);
        // Inverse square law, equal to the brightness at the reference distance and a quarter of
        // it at twice that distance.
        const double falloff = brightness_ * (reference_distance_ / distance) * (reference_distance_ / distance);
        const double cosine = (in.normal[0][i] * lx + in.normal[1][i] * ly + in.normal[2][i] * lz) / distance;
        // A surface facing away from the projector has a negative cosine and gets no projected
        // light.
        const double light = in.lit[i] ? on * std::max(0.0, cosine) * falloff : 0.0;
        double mono_ambient = 0, mono_projected = 0;
        for (int c = 0; c < 3; ++c) {
            out.ambient[c][i] = ambient * in.albedo[c][i];
            out.projected[c][i] = scale_ * (in.albedo[c][i] * light) * colour_[c];
            mono_ambient += out.ambient[c][i];
            mono_projected += out.projected[c][i];
        }
        out.mono_ambient[i] = mono_ambient / 3;
        out.mono_projected[i] = mono_projected * mono_colour_;
        out.outlier_chance[i] = 0;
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
            // The mono value is summed again from all three channels, since the lobe has just
            // raised them.
            mono_projected += out.projected[c][i];
        }
        out.mono_projected[i] = mono_projected * mono_colour_;
        // An eighth of the exponent makes this lobe wider than the visible one. With alignment 0.9
        // and shininess 80 the glint factor is about 0.0002, but the outlier factor is about 0.35.
        out.outlier_chance[i] = std::min(0.5, in.specular[i] * std::pow(alignment, in.shininess[i] / 8));
    }
    // Half the projected light is the amplitude of a fringe swinging between none and all of it.
    // It is taken last so that it includes the mirror lobe.
    for (int i = 0; i < lanes; ++i) out.modulation[i] = 0.5 * out.mono_projected[i];
}

// Lanes, share and noise are indexed from the tile's start, but `out` begins at lane `begin`.
void Radiometry::expose(const ShadingLanes& shade, int begin, int end, int channels, const double* share,
                        const double* noise, unsigned char* out) const {
    const double gamma = 1.0 / gamma_;
    for (int c = 0; c < channels; ++c) {
        const double* ambient = channels == 1 ? shade.mono_ambient : shade.ambient[c];
        const double* projected = channels == 1 ? shade.mono_projected : shade.projected[c];
        for (int i = begin; i < end; ++i) {
            double value = ambient[i] + share[i] * projected[i];
            // The variance is a constant read part plus a shot part that grows with the light.
            if (noise)
                value += std::sqrt(kReadNoise * kReadNoise + kShotNoise * std::max(0.0, value)) * noise[i * channels + c];
            // Clamping comes before the gamma, as a negative base with a fractional power would
            // give NaN, and it keeps the result within a byte. With gamma 2, 63.75 becomes 127.5
            // and is stored as 128.
            value = std::min(255.0, std::max(0.0, value));
            if (gamma_ != 1.0) value = 255.0 * std::pow(value / 255.0, gamma);
            out[(i - begin) * channels + c] = static_cast<unsigned char>(int(value + 0.5));
        }
    }
}

void Radiometry::noisy_depth(const ShadingLanes& shade, const bool* measured, int lanes, Random& depth,
                             Random& outliers, double* z) const {
    alignas(64) double deviates[kShadingLanes], offsets[kShadingLanes];
    // Every lane draws a deviate, measured or not, so the depth stream advances by the lane count
    // alone.
    for (int i = 0; i < lanes; ++i) deviates[i] = depth.normal();
    // Outliers where the chance falls on them, few pixels: 1 to 8 mm off along the ray, either way.
    for (int i = 0; i < lanes; ++i) {
        // Zero marks a lane without an outlier; a real offset is never smaller than 1 in size.
        offsets[i] = 0;
        if (measured[i] && shade.outlier_chance[i] > 0 && outliers.uniform() < shade.outlier_chance[i])
            offsets[i] = (outliers.uniform() < 0.5 ? -1 : 1) * (1.0 + 7.0 * outliers.uniform());
    }
    for (int i = 0; i < lanes; ++i) {
        // The noise grows with the square of the depth and as modulation drops: 25 gives twice the
        // sigma of 100.
        const double sigma = depth_noise_ * z[i] * z[i] * std::sqrt(100.0 / shade.modulation[i]);
        // An outlier's offset takes the place of the ordinary noise.
        const double noisy = offsets[i] != 0 ? z[i] + offsets[i] : z[i] + sigma * deviates[i];
        // Unmeasured lanes keep their depth, which also discards the infinite sigma of a zero
        // modulation there.
        z[i] = measured[i] ? noisy : z[i];
    }
}

}  // namespace zemb
