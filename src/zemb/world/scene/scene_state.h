// The process-wide state of the world: which scene is current, the noise seed sequence and the
// zero-noise switch (read by the renderer's users through world/render/render.h).
#pragma once

#include <cstdint>
#include <memory>

#include "world/scene/scene.h"

namespace zemb {

// Makes `scene` the one every later render uses; renders in flight keep the scene they started with.
void set_current_scene(std::shared_ptr<const Scene> scene);

// Restarts the noise sequence from `seed`: the captures that follow are the same in every process that
// sets the same seed.
void set_noise_seed(std::uint64_t seed);
std::uint64_t noise_seed();

void set_noise_enabled(bool enabled);

// Whether the captures' pattern pictures take the light that bounces between surfaces (world/light/bounce.h).
void set_bounce_enabled(bool enabled);
bool bounce_enabled();

}  // namespace zemb
