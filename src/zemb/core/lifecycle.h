// Steps that SystemShutdown runs to release every resource the library holds. Each resource kind
// registers one at load time with a static ShutdownStep.
#pragma once

namespace zemb {

using ShutdownFunction = void (*)();

void add_shutdown_step(ShutdownFunction step);

// Runs every registered step, in registration order.
void run_shutdown_steps();

struct ShutdownStep {
    explicit ShutdownStep(ShutdownFunction step) { add_shutdown_step(step); }
};

}  // namespace zemb
