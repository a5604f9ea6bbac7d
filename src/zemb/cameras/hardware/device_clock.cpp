#include "cameras/hardware/device_clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace zemb {
namespace {

// Longest sleep between looks at the clock, so that an advance by another thread is noticed soon.
constexpr double kPollSeconds = 0.005;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class DeviceClock {
public:
    double now() {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_locked();
    }
    void advance(double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        (simulated_locked() ? standing_ : offset_) += seconds;
    }
    // On the simulated clock, moves it to `deadline` and answers true; otherwise false.
    bool jump_to(double deadline) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!simulated_locked()) return false;
        standing_ = std::max(standing_, deadline);
        return true;
    }
    bool simulated() {
        std::lock_guard<std::mutex> lock(mutex_);
        return simulated_locked();
    }
    bool real_timing() {
        std::lock_guard<std::mutex> lock(mutex_);
        return real_timing_;
    }
    void set_real_timing(bool enabled) { switch_mode([&] { real_timing_ = enabled; }); }
    void simulate() { switch_mode([&] { seeded_ = true; }); }

private:
    bool simulated_locked() const { return seeded_ && !real_timing_; }
    double now_locked() const { return simulated_locked() ? standing_ : steady_seconds() + offset_; }

    // Changes the mode with the reading continuous across the change.
    template <typename Change>
    void switch_mode(Change change) {
        std::lock_guard<std::mutex> lock(mutex_);
        const double reading = now_locked();
        change();
        if (simulated_locked()) standing_ = reading;
        else offset_ = reading - steady_seconds();
    }

    std::mutex mutex_;
    double offset_ = 0.0;    // steady clock to device clock, when following the steady clock
    double standing_ = 0.0;  // the reading of the simulated clock
    bool seeded_ = false;
    bool real_timing_ = false;
};

DeviceClock& device_clock() {
    static DeviceClock clock;
    return clock;
}

}  // namespace

double device_now() { return device_clock().now(); }

void advance_device_clock(double seconds) { device_clock().advance(seconds); }

void wait_for_device_clock(double deadline) {
    if (device_clock().jump_to(deadline)) return;
    for (double left = deadline - device_now(); left > 0; left = deadline - device_now()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, kPollSeconds)));
        if (device_clock().jump_to(deadline)) return;  // a seed set meanwhile
    }
}

void let_capture_time_pass(double started, double seconds) {
    if (device_clock().real_timing() || device_clock().simulated()) wait_for_device_clock(started + seconds);
}

bool real_timing() { return device_clock().real_timing(); }
void set_real_timing(bool enabled) { device_clock().set_real_timing(enabled); }
void simulate_device_clock() { device_clock().simulate(); }

}  // namespace zemb
