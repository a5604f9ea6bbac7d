// The hardware state of one device, shared by every camera made from it and kept for the process:
// connection, which camera holds it open, temperatures, protective cover and injected faults.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "cameras/hardware/cover.h"
#include "cameras/hardware/thermal.h"
#include "system/device_model.h"

namespace zemb {

struct DeviceHardware {
    std::mutex mutex;  // guards everything below

    bool connected = true;
    // Bumped by every unplug: a camera opened in an earlier connection has lost it.
    unsigned connection = 0;
    // The camera that holds the device open ("X1 camera 3"), empty when none does.
    std::string holder;
    const void* holder_id = nullptr;

    explicit DeviceHardware(bool cover_open) : cover(cover_open) {}

    ThermalModel thermal;
    CoverMotor cover;
    int failing_captures = 0;
    double last_capture_seconds = 0.0;
};

// The hardware of the device with this serial number, made on first use in the state the catalogue
// describes.
std::shared_ptr<DeviceHardware> hardware_of(const VirtualDevice& device);

}  // namespace zemb
