// The renderer's worker threads: a render's tiles are shared between the calling thread and the pool's
// helpers. A job wakes only the helpers it uses, each through its own slot, so that helpers left from an
// earlier job on more threads stay asleep. Helpers keep spinning briefly after a job (waking a sleeping
// thread costs milliseconds here), then sleep. Renders from several threads at once each finish their
// own tiles.
#pragma once

#include <functional>

namespace zemb {

// Runs work(0) .. work(count - 1), each once, and returns when all are done.
void run_tiles(int count, const std::function<void(int)>& work);

// Threads working on one render, the caller included: 1 to kMaxRenderThreads. Until set, the cores the
// process may run on (its CPU affinity at the first render), or ZEMB_RENDER_THREADS where that holds a
// whole number from 1 up (more than kMaxRenderThreads meaning that many; other values are ignored).
constexpr int kMaxRenderThreads = 64;
void set_render_threads(int threads);
int render_threads();

}  // namespace zemb
