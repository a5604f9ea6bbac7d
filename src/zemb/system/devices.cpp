// Discovery and the device table: SystemListDevices, SystemFindDevice, Device::Destroy, Device::IsValid.
#include "system/devices.h"

#include <cstring>
#include <mutex>

#include "core/errors.h"
#include "core/lifecycle.h"
#include "core/quoted.h"
#include "core/registry.h"
#include "system/system_state.h"
#include "zemb/system.h"

namespace zemb {
namespace {

struct DeviceTable {
    // Held while discovery registers handles and while shutdown releases them, so that no handle is
    // registered after the release (discovery checks that the system is up under it).
    std::mutex mutex;
    HandleRegistry<ConnectedDevice> registry;
};

DeviceTable& table() {
    static DeviceTable t;
    return t;
}

void release_devices() {
    DeviceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.registry.clear();
}

const ShutdownStep release_devices_step(&release_devices);

// The handle `device` is listed under, registering it when it has none (first discovery, or after
// Destroy). Called with the table's lock held.
Zemb::Device listed(DeviceTable& t, const std::shared_ptr<ConnectedDevice>& device) {
    if (t.registry.find(device->handle) != device) device->handle = t.registry.add(device);
    Zemb::Device handle;
    handle.slot = device->handle.slot;
    handle.generation = device->handle.generation;
    return handle;
}

int refuse(Zemb::ErrorCode code, const char* op, const std::string& cause) {
    fail(code, op, cause);
    return code;
}

}  // namespace

std::shared_ptr<ConnectedDevice> lookup_connected_device(const Zemb::HandleValue& device, const char* op) {
    if (!require_system(op)) return nullptr;
    std::shared_ptr<ConnectedDevice> found = table().registry.find(device);
    if (!found) fail(Zemb::Error_InvalidHandle, op, "invalid device handle");
    return found;
}

std::shared_ptr<const VirtualDevice> lookup_device(const Zemb::HandleValue& device, const char* op) {
    std::shared_ptr<ConnectedDevice> found = lookup_connected_device(device, op);
    return found ? found->description : nullptr;
}

}  // namespace zemb

namespace Zemb {

int SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count, SystemListDeviceType::Enum type) {
    const char* op = "SystemListDevices";
    if (count) *count = 0;
    zemb::DeviceTable& t = zemb::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!zemb::require_system(op)) return Error_NotInitialized;
    if (!count) return zemb::refuse(Error_InvalidArgument, op, "count is null");
    if (!devices && capacity > 0)
        return zemb::refuse(Error_InvalidArgument, op, "devices is null but capacity is " + std::to_string(capacity));
    if (type < SystemListDeviceType::USB || type > SystemListDeviceType::All)
        return zemb::refuse(Error_InvalidArgument, op, "unknown device kind " + std::to_string(type));

    unsigned long found = 0;
    if (auto catalogue = zemb::current_catalogue()) {
        for (const auto& device : *catalogue) {
            // The kinds are bits with the values of the port types: USB 1, GigE 2, All both.
            if (!(static_cast<std::uint32_t>(device->description->port_type) & type)) continue;
            if (found < capacity) devices[found] = zemb::listed(t, device);
            ++found;
        }
    }
    *count = found;
    zemb::succeed();
    return Error_None;
}

Device SystemFindDevice(const char* serialNumber) {
    const char* op = "SystemFindDevice";
    zemb::DeviceTable& t = zemb::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!zemb::require_system(op)) return Device{};
    if (!serialNumber || !*serialNumber) {
        zemb::fail(Error_InvalidArgument, op, serialNumber ? "serial number is empty" : "serial number is null");
        return Device{};
    }
    // Serial numbers are shorter than 32 bytes: a longer text matches none and is not read further.
    if (strnlen(serialNumber, 32) < 32) {
        if (auto catalogue = zemb::current_catalogue()) {
            for (const auto& device : *catalogue) {
                if (device->description->serial_number != serialNumber) continue;
                zemb::succeed();
                return zemb::listed(t, device);
            }
        }
    }
    zemb::fail(Error_NotFound, op, "no device has serial number " + zemb::quoted_text(serialNumber));
    return Device{};
}

void Device::Destroy(Device device) {
    const char* op = "Device::Destroy";
    if (!zemb::require_system(op)) return;
    if (!zemb::table().registry.remove(device)) {
        zemb::fail(Error_InvalidHandle, op, "invalid device handle");
        return;
    }
    zemb::succeed();
}

// Leaves the last error alone, as every IsValid does: "find the device, test it, then explain".
bool Device::IsValid() const { return zemb::system_is_up() && zemb::table().registry.contains(*this); }

}  // namespace Zemb
