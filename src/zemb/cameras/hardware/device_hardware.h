// The hardware state of one device, shared by every camera made from it and kept for the process:
// connection, which camera holds it open, temperatures, protective cover and injected faults.
#pragma once

#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include <Eigen/Core>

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
    // The device clock's reading when the last capture ended; NaN before the first.
    double last_capture_end = std::numeric_limits<double>::quiet_NaN();

    // Where zemb_virtual_set_device_pose put the device (device frame to world), and the catalogue entry
    // it was put there for: a catalogue loaded afterwards brings its own poses back.
    std::weak_ptr<const VirtualDevice> moved_for;
    Eigen::Matrix4d moved_pose = Eigen::Matrix4d::Identity();
};

// The device's pose in the world without drift: where it was moved to, else the catalogue's. The
// caller holds `hardware.mutex`.
Eigen::Matrix4d placed_pose(const std::shared_ptr<const VirtualDevice>& device, const DeviceHardware& hardware);

// The hardware of the device with this serial number, made on first use in the state the catalogue
// describes.
std::shared_ptr<DeviceHardware> hardware_of(const VirtualDevice& device);

}  // namespace zemb
