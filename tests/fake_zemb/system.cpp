// System lifecycle, discovery and devices, as scripted.
//
// SystemListDevices records the capacity, the count and the handles it was given, then writes the
// scripted "devices" ([[slot, generation], ...]) into the array, never past the capacity, and the
// scripted "count". GetDeviceInfo records the record it was given and writes the scripted "info" bytes.
// GetNetworkConfig records its out-values as given, then writes the scripted "type", "address",
// "netmask", "gateway" (bytes, at most 16 each) and "mtu". Out-values not scripted stay untouched.
// Both also wait "pause_ms" milliseconds when scripted, so a test can see whether other Python threads
// run while the library works.
#include <chrono>
#include <thread>

#include "recorder.h"
#include "zemb/system.h"

namespace {

using fake::json;

void pause(const json& script) {
    if (script.contains("pause_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(script["pause_ms"].get<int>()));
}

json handles(const Zemb::Device* devices, unsigned long size) {
    json list = json::array();
    for (unsigned long i = 0; devices && i < size; ++i) list.push_back(fake::handle(devices[i]));
    return list;
}

}  // namespace

namespace Zemb {

bool SystemInit() {
    fake::record_call("SystemInit", json::array());
    return fake::result<bool>("SystemInit", false);
}

bool SystemIsInited() {
    fake::record_call("SystemIsInited", json::array());
    return fake::result<bool>("SystemIsInited", false);
}

void SystemShutdown() { fake::record_call("SystemShutdown", json::array()); }

Device SystemFindDevice(const char* serialNumber) {
    fake::record_call("SystemFindDevice", json::array({fake::text(serialNumber)}));
    return fake::handle_result<Device>("SystemFindDevice");
}

int SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count, SystemListDeviceType::Enum type) {
    const char* op = "SystemListDevices";
    fake::record_call(op, json::array({handles(devices, capacity), capacity, count ? json(*count) : json(nullptr),
                                       static_cast<std::uint32_t>(type)}));
    const json s = fake::script(op);
    pause(s);
    if (s.contains("devices")) {
        const json& scripted = s["devices"];
        for (unsigned long i = 0; devices && i < capacity && i < scripted.size(); ++i) {
            devices[i].slot = scripted[i].at(0).get<std::uint32_t>();
            devices[i].generation = scripted[i].at(1).get<std::uint32_t>();
        }
    }
    if (count && s.contains("count")) *count = s["count"].get<unsigned long>();
    return fake::result<int>(op, 0);
}

const char* SystemListDeviceType::ToString(Enum type) {
    fake::record_call("SystemListDeviceType::ToString", json::array({static_cast<std::uint32_t>(type)}));
    return fake::text_result("SystemListDeviceType::ToString", "");
}

void Device::Destroy(Device device) { fake::record_call("Device::Destroy", json::array({fake::handle(device)})); }

bool Device::IsValid() const {
    fake::record_call("Device::IsValid", json::array({fake::handle(*this)}));
    return fake::result<bool>("Device::IsValid", false);
}

void Device::Print() const { fake::record_call("Device::Print", json::array({fake::handle(*this)})); }

bool Device::GetDeviceInfo(DeviceInfo* info) {
    const char* op = "Device::GetDeviceInfo";
    fake::record_call(op, json::array({fake::handle(*this), info ? fake::record(*info) : json(nullptr)}));
    if (info) fake::write_record(op, "info", *info);
    return fake::result<bool>(op, false);
}

bool Device::IsFirmwareMatch() {
    fake::record_call("Device::IsFirmwareMatch", json::array({fake::handle(*this)}));
    return fake::result<bool>("Device::IsFirmwareMatch", false);
}

int Device::SetNetworkConfig(NetworkDevice endpoint, NetworkType type, const char* address, const char* netmask,
                             const char* gateway) {
    fake::record_call("Device::SetNetworkConfig",
                      json::array({fake::handle(*this), static_cast<std::uint32_t>(endpoint),
                                   static_cast<std::uint32_t>(type), fake::text(address), fake::text(netmask),
                                   fake::text(gateway)}));
    return fake::result<int>("Device::SetNetworkConfig", 0);
}

int Device::GetNetworkConfig(NetworkDevice endpoint, NetworkType* type, char* address, char* netmask, char* gateway,
                             int* mtu) {
    const char* op = "Device::GetNetworkConfig";
    fake::record_call(op, json::array({fake::handle(*this), static_cast<std::uint32_t>(endpoint),
                                       type ? json(static_cast<std::uint32_t>(*type)) : json(nullptr),
                                       address ? fake::bytes(address, 16) : json(nullptr),
                                       netmask ? fake::bytes(netmask, 16) : json(nullptr),
                                       gateway ? fake::bytes(gateway, 16) : json(nullptr),
                                       mtu ? json(*mtu) : json(nullptr)}));
    const json s = fake::script(op);
    pause(s);
    if (type && s.contains("type")) *type = static_cast<NetworkType>(s["type"].get<std::uint32_t>());
    if (address) fake::write_bytes(op, "address", address, 16);
    if (netmask) fake::write_bytes(op, "netmask", netmask, 16);
    if (gateway) fake::write_bytes(op, "gateway", gateway, 16);
    if (mtu && s.contains("mtu")) *mtu = s["mtu"].get<int>();
    return fake::result<int>(op, 0);
}

}  // namespace Zemb
