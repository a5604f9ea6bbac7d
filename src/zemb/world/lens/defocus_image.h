// The 2-D image through a lens that blurs: the tiles leave each pixel's light before the sensor and the
// blur its depth gives it, and a pass over the whole image, after the tiles, spreads that light (a
// Gaussian of the pixel's own blur, separable, in bands of rows) and only then senses it, so that the
// sensor's noise stays each pixel's own, as on a camera.
#pragma once

#include <cstdint>
#include <vector>

#include "world/render/render_job.h"

namespace zemb {

class Defocus;

// The blurs are sigmas in steps of 1 / kBlurSteps pixels, up to kMaxBlurSigma.
constexpr int kBlurSteps = 16;
constexpr double kMaxBlurSigma = 6.0;

struct ImageLight {
    // The light in steps of 1 / kLightSteps grey levels, four times finer than a 12-bit converter's, up to
    // 1024 levels (four times what saturates): half a float's memory, which every render thread keeps.
    static constexpr double kLightSteps = 64;

    int width = 0, height = 0, channels = 1;
    // Row by row, each row's channels one after the other: the loops over a row then run over one
    // channel's values side by side.
    std::vector<std::uint16_t> light;
    std::vector<std::uint8_t> blur;  // per pixel: its blur's sigma in steps

    void resize(int w, int h, int c);
    std::uint16_t* row(int v, int channel) { return &light[(std::size_t(v) * channels + channel) * width]; }
    const std::uint16_t* row(int v, int channel) const { return &light[(std::size_t(v) * channels + channel) * width]; }
};

// The light and blur of the tile's lanes, `share` of the projector's light in the image (as expose
// takes it). The blur of a lane without a surface is the lens's spread and the pixel's area alone.
void keep_image_light(const Defocus& lens, const Eigen::Matrix3d& camera_rotation, const Eigen::Vector3d& camera_centre,
                      const TileSight& sight, const ShadingLanes& shading, const LaneFlag* found, double share,
                      ImageLight& out);

// The blurred light, sensed with noise (when the job is noisy) into the job's image.
void expose_blurred(const RenderJob& job, const ImageLight& light);

}  // namespace zemb
