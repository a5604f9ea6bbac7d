// The device's hardware as a camera reaches it: the temperatures it reads and the protective cover it
// moves, each under the hardware's own lock and on the device clock.
#include <cmath>
#include <string>

#include "cameras/core/camera_core.h"
#include "cameras/hardware/device_clock.h"
#include "core/errors.h"
#include "core/quoted.h"

namespace zemb {

// --- temperatures -------------------------------------------------------------------------------------

bool CameraCore::camera_temperature(const char* op, Zemb::CameraTempSelector part, float& celsius) {
    // The clock is read only once the lock is held, so a call that had to wait here asks for the
    // temperature at the moment it gets the hardware, not at the moment it arrived.
    std::lock_guard<std::mutex> lock(hardware->mutex);
    const double reading = hardware->thermal.part_celsius(part, device_now());
    // NaN is the answer for a selector the thermal model does not know. The test comes before the
    // assignment, so a refused call leaves the caller's `celsius` untouched.
    if (std::isnan(reading))
        return fail(Zemb::Error_InvalidArgument, op, "unknown temperature selector " + std::to_string(unsigned(part)));
    celsius = static_cast<float>(reading);
    return true;
}

float CameraCore::projector_temperature() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return static_cast<float>(hardware->thermal.projector_celsius(device_now()));
}

// --- protective cover ---------------------------------------------------------------------------------

namespace {

bool has_cover(const char* op, const VirtualDevice& device) {
    if (device.protective_cover) return true;
    return fail(Zemb::Error_NotSupported, op, quoted_text(device.name) + " has no protective cover");
}

}  // namespace

// The open check comes first, so a closed camera reports that before anything about its cover.
bool CameraCore::move_cover(const char* op, bool to_open, bool wait) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    double arrives;
    {
        // The lock lives only in this block. Held through the wait below, it would block
        // temperature readings and cover_status() until the cover had arrived.
        std::lock_guard<std::mutex> lock(hardware->mutex);
        const double now = device_now();
        arrives = to_open ? hardware->cover.open(now) : hardware->cover.close(now);
    }
    // Without `wait`, true means only that the move was ordered; the cover may still be on its
    // way.
    if (wait) wait_for_device_clock(arrives);
    return true;
}

bool CameraCore::reset_cover(const char* op) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    double arrives;
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        arrives = hardware->cover.reset(device_now());
    }
    wait_for_device_clock(arrives);
    return true;
}

bool CameraCore::cover_status(const char* op, Zemb::ProtectiveCoverStatus& status) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    std::lock_guard<std::mutex> lock(hardware->mutex);
    status = hardware->cover.status(device_now());
    return true;
}

}  // namespace zemb
