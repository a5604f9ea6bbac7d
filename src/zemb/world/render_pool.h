// The renderer's worker threads: a render's tiles are shared between the calling thread and the pool's
// helpers. Helpers keep spinning briefly after a render (waking a sleeping thread costs milliseconds
// here), then sleep. Renders from several threads at once each finish their own tiles.
#pragma once

#include <functional>

namespace zemb {

// Runs work(0) .. work(count - 1), each once, and returns when all are done.
void run_tiles(int count, const std::function<void(int)>& work);

// Threads working on one render, the caller included: 1 to 16; 2 by default.
void set_render_threads(int threads);
int render_threads();

}  // namespace zemb
