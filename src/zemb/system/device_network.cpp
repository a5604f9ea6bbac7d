// Network settings of a device's endpoints: Device::SetNetworkConfig, Device::GetNetworkConfig.
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/quoted.h"
#include "system/devices.h"
#include "system/network.h"
#include "zemb/system.h"

namespace zemb {
namespace {

// Records the error and hands back the same code, so a caller can refuse and return in one
// statement.
int refuse(Zemb::ErrorCode code, const char* op, const std::string& cause) {
    fail(code, op, cause);
    return code;
}

// The device behind `handle` when it has `endpoint`; null with `op`'s error (and `code`) set otherwise.
std::shared_ptr<ConnectedDevice> endpoint_owner(const Zemb::HandleValue& handle, Zemb::NetworkDevice endpoint,
                                                const char* op, int& code) {
    auto device = lookup_connected_device(handle, op);
    if (!device) {
        // The lookup has already recorded its error, so the code is read back here instead of
        // being set again.
        code = Zemb::GetLastError();
        return nullptr;
    }
    const VirtualDevice& d = *device->description;
    // Tested before the port type, so a number beyond the known endpoints is an invalid argument
    // even on a USB device, where a known endpoint is reported as not supported.
    if (endpoint > Zemb::NetworkDevice_ExtraCamera) {
        code = refuse(Zemb::Error_InvalidArgument, op, "unknown endpoint " + std::to_string(endpoint));
        return nullptr;
    }
    if (d.port_type != Zemb::PortType_GIGE) {
        code = refuse(Zemb::Error_NotSupported, op,
                      "device " + d.serial_number + " is connected by USB and has no network endpoints");
        return nullptr;
    }
    if (!device->network(endpoint)) {
        code = refuse(Zemb::Error_NotSupported, op,
                      "device " + d.serial_number + " has no " + endpoint_name(endpoint) + " endpoint");
        return nullptr;
    }
    return device;
}

}  // namespace
}  // namespace zemb

namespace Zemb {

// Everything is parsed and checked before configure is called, so a refusal up to that point
// leaves the endpoint's setting as it was. For DHCP the three texts are not read at all and may be
// null; zeros are passed on in their place.
int Device::SetNetworkConfig(NetworkDevice endpoint, NetworkType type, const char* address, const char* netmask,
                             const char* gateway) {
    const char* op = "Device::SetNetworkConfig";
    int code = Error_None;
    auto device = zemb::endpoint_owner(*this, endpoint, op, code);
    if (!device) return code;
    std::uint32_t values[3] = {0, 0, 0};
    if (type == NetworkType_STATIC) {
        const char* names[] = {"address", "netmask", "gateway"};
        const char* texts[] = {address, netmask, gateway};
        for (int i = 0; i < 3; ++i) {
            // Texts are taken in the order address, netmask, gateway, and the first bad one ends
            // the call, so only that one is named in the error.
            auto parsed = zemb::parse_ipv4(texts[i]);
            if (!parsed) {
                const std::string text = zemb::quoted_text(texts[i], zemb::kAddressBufferSize);
                return zemb::refuse(Error_InvalidArgument, op,
                                    std::string(names[i]) + " " + text + " is not a dotted-decimal IPv4 address");
            }
            values[i] = *parsed;
        }
        // Needs all three values together, hence after the loop and not inside it.
        const std::string fault = zemb::static_setting_fault(values[0], values[1], values[2]);
        if (!fault.empty()) return zemb::refuse(Error_InvalidArgument, op, fault);
    } else if (type != NetworkType_DHCP) {
        return zemb::refuse(Error_InvalidArgument, op, "unknown network type " + std::to_string(type));
    }
    // configure can still refuse a setting that passed the checks above; an empty text means it
    // was accepted.
    const std::string fault = device->configure(endpoint, type, values[0], values[1], values[2]);
    if (!fault.empty()) return zemb::refuse(Error_InvalidArgument, op, fault);
    zemb::succeed();
    return Error_None;
}

// Every out-value is required, and all are checked before the first is written, so a refused call
// changes none of them. The buffer sizes cannot be passed in: each of the three texts needs room
// for kAddressBufferSize bytes.
int Device::GetNetworkConfig(NetworkDevice endpoint, NetworkType* type, char* address, char* netmask, char* gateway,
                             int* mtu) {
    const char* op = "Device::GetNetworkConfig";
    int code = Error_None;
    auto device = zemb::endpoint_owner(*this, endpoint, op, code);
    if (!device) return code;
    if (!type || !address || !netmask || !gateway || !mtu)
        return zemb::refuse(Error_InvalidArgument, op, "an out-value pointer is null");
    // One copy serves all the out-values, so type, addresses and mtu come from the same reading of
    // the setting.
    const zemb::NetworkSetting s = *device->network(endpoint);
    *type = s.type;
    std::snprintf(address, zemb::kAddressBufferSize, "%s", zemb::format_ipv4(s.address).c_str());
    std::snprintf(netmask, zemb::kAddressBufferSize, "%s", zemb::format_ipv4(s.netmask).c_str());
    std::snprintf(gateway, zemb::kAddressBufferSize, "%s", zemb::format_ipv4(s.gateway).c_str());
    *mtu = s.mtu;
    zemb::succeed();
    return Error_None;
}

}  // namespace Zemb
