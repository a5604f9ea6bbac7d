#include "system/system_state.h"

#include <atomic>
#include <mutex>

#include "core/errors.h"
#include "core/lifecycle.h"
#include "system/catalogue.h"
#include "world/scene/scene_json.h"
#include "zemb/system.h"
#include "zemb/virtual/catalogue.h"

namespace zemb {
namespace {

// Serialises init, shutdown and catalogue loading. Operations never take it: they read `up`.
std::mutex lifecycle_mutex;
std::atomic<bool> up{false};

}  // namespace

bool system_is_up() { return up.load(); }

bool require_system(const char* op) {
    if (up.load()) return true;
    return fail(Zemb::Error_NotInitialized, op, "system is not initialized");
}

}  // namespace zemb

namespace Zemb {

bool SystemInit() {
    std::lock_guard<std::mutex> lock(zemb::lifecycle_mutex);
    if (!zemb::up.load() && !(zemb::ensure_catalogue("SystemInit") && zemb::ensure_scene("SystemInit"))) return false;
    zemb::up.store(true);
    zemb::succeed();
    return true;
}

bool SystemIsInited() {
    zemb::succeed();
    return zemb::up.load();
}

void SystemShutdown() {
    std::lock_guard<std::mutex> lock(zemb::lifecycle_mutex);
    // Down first, so that no operation registers a new resource while the steps release the old ones.
    zemb::up.store(false);
    zemb::run_shutdown_steps();
    zemb::succeed();
}

}  // namespace Zemb

extern "C" int zemb_virtual_load_catalogue(const char* path) {
    const char* op = "zemb_virtual_load_catalogue";
    std::lock_guard<std::mutex> lock(zemb::lifecycle_mutex);
    if (zemb::up.load()) {
        zemb::fail(Zemb::Error_Busy, op, "the system is initialized; shut it down before loading a catalogue");
        return Zemb::Error_Busy;
    }
    const int code = zemb::load_catalogue(op, path);
    if (code == Zemb::Error_None) zemb::succeed();
    return code;
}
