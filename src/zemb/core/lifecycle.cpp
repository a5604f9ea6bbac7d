/*
 * Keeps one process-wide list of functions behind a mutex: add_shutdown_step appends to it and
 * run_shutdown_steps calls a copy of it in order.
 */
#include "core/lifecycle.h"

#include <mutex>
#include <vector>

namespace zemb {
namespace {

struct Steps {
    std::mutex mutex;
    std::vector<ShutdownFunction> functions;
};

Steps& steps() {
    // Built on first call, so a static ShutdownStep in another source file can register whatever
    // the order of static initialisation.
    static Steps s;
    return s;
}

}  // namespace

void add_shutdown_step(ShutdownFunction step) {
    Steps& s = steps();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.functions.push_back(step);
}

void run_shutdown_steps() {
    Steps& s = steps();
    std::vector<ShutdownFunction> functions;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Copied so that the steps run with the mutex released; a step that registered another
        // would otherwise deadlock.
        functions = s.functions;
    }
    for (ShutdownFunction step : functions) step();
}

}  // namespace zemb
