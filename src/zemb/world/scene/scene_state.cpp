#include "world/scene/scene_state.h"

#include <atomic>
#include <mutex>

#include "world/light/noise.h"
#include "world/render/render.h"

namespace zemb {

namespace {

std::mutex scene_mutex;
std::shared_ptr<const Scene> scene;  // guarded by scene_mutex; null until first needed: the built-in one

std::mutex seed_mutex;
std::uint64_t base_seed = 1;   // guarded by seed_mutex
std::uint64_t drawn = 0;       // seeds handed out since base_seed was set
std::atomic<bool> noise{true};
std::atomic<bool> bounce{true};  // light between surfaces in the pattern pictures

}  // namespace

void set_current_scene(std::shared_ptr<const Scene> next) {
    std::lock_guard<std::mutex> lock(scene_mutex);
    scene = std::move(next);
}

std::shared_ptr<const Scene> current_scene() {
    std::lock_guard<std::mutex> lock(scene_mutex);
    if (!scene) scene = builtin_scene();
    return scene;
}

void set_noise_seed(std::uint64_t seed) {
    std::lock_guard<std::mutex> lock(seed_mutex);
    base_seed = seed;
    drawn = 0;
}

std::uint64_t noise_seed() {
    std::lock_guard<std::mutex> lock(seed_mutex);
    return base_seed;
}

std::uint64_t next_noise_seed() {
    std::lock_guard<std::mutex> lock(seed_mutex);
    std::uint64_t state = base_seed + 0x632BE59BD9B4E019ull * ++drawn;
    return splitmix64(state);
}

void set_noise_enabled(bool enabled) { noise.store(enabled); }

bool noise_enabled() { return noise.load(); }

void set_bounce_enabled(bool enabled) { bounce.store(enabled); }

bool bounce_enabled() { return bounce.load(); }

}  // namespace zemb
