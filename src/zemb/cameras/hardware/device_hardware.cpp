/*
 * Looks up device state by serial number in a process-wide map, and chooses which pose places a
 * device.
 */
#include "cameras/hardware/device_hardware.h"

#include <map>

namespace zemb {

std::shared_ptr<DeviceHardware> hardware_of(const VirtualDevice& device) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<DeviceHardware>> devices;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<DeviceHardware>& hardware = devices[device.serial_number];
    // Only the first call for a serial number uses cover_starts_open; later ones get the existing
    // state.
    if (!hardware) hardware = std::make_shared<DeviceHardware>(device.cover_starts_open);
    return hardware;
}

Eigen::Matrix4d placed_pose(const std::shared_ptr<const VirtualDevice>& device, const DeviceHardware& hardware) {
    // An expired moved_for locks to null and so matches no live entry.
    return hardware.moved_for.lock() == device ? hardware.moved_pose : device->pose_in_world;
}

}  // namespace zemb
