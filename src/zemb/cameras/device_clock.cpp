#include "cameras/device_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zemb {
namespace {

std::atomic<double> clock_offset{0.0};
std::atomic<bool> timing_enabled{false};

// Longest sleep between looks at the clock, so that an advance by another thread is noticed soon.
constexpr double kPollSeconds = 0.005;

}  // namespace

double device_now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() + clock_offset.load();
}

void advance_device_clock(double seconds) {
    double current = clock_offset.load();
    while (!clock_offset.compare_exchange_weak(current, current + seconds)) {
    }
}

void wait_for_device_clock(double deadline) {
    for (double left = deadline - device_now(); left > 0; left = deadline - device_now())
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, kPollSeconds)));
}

bool real_timing() { return timing_enabled.load(); }
void set_real_timing(bool enabled) { timing_enabled.store(enabled); }

}  // namespace zemb
