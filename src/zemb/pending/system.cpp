// System and device operations this build does not provide yet.
#include "core/errors.h"
#include "zemb/system.h"

namespace Zemb {

// No state is kept: initialising does not change what SystemIsInited returns, and SystemShutdown
// has nothing to undo.
bool SystemInit() { return zemb::not_implemented<bool>("SystemInit"); }
bool SystemIsInited() { return zemb::not_implemented<bool>("SystemIsInited"); }
void SystemShutdown() { zemb::not_implemented("SystemShutdown"); }
Device SystemFindDevice(const char*) { return zemb::not_implemented<Device>("SystemFindDevice"); }
int SystemListDevices(Device*, unsigned long, unsigned long* count, SystemListDeviceType::Enum) {
    // Set to 0 so that a caller looping over the count visits no device; the device array itself
    // is left unwritten. A null count is accepted.
    if (count) *count = 0;
    zemb::not_implemented("SystemListDevices");
    // Functions returning int hand back the error code themselves, besides reporting it through
    // not_implemented.
    return Error_NotImplemented;
}

void Device::Destroy(Device) { zemb::not_implemented("Device::Destroy"); }
bool Device::IsValid() const { return zemb::not_implemented<bool>("Device::IsValid"); }
void Device::Print() const { zemb::not_implemented("Device::Print"); }
// The info structure is not filled in, so its contents mean nothing after this call.
bool Device::GetDeviceInfo(DeviceInfo*) { return zemb::not_implemented<bool>("Device::GetDeviceInfo"); }
bool Device::IsFirmwareMatch() { return zemb::not_implemented<bool>("Device::IsFirmwareMatch"); }
int Device::SetNetworkConfig(NetworkDevice, NetworkType, const char*, const char*, const char*) {
    zemb::not_implemented("Device::SetNetworkConfig");
    return Error_NotImplemented;
}
// None of the output parameters is written; callers must test the returned code before reading
// them.
int Device::GetNetworkConfig(NetworkDevice, NetworkType*, char*, char*, char*, int*) {
    zemb::not_implemented("Device::GetNetworkConfig");
    return Error_NotImplemented;
}

}  // namespace Zemb
