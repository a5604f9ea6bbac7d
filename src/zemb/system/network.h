// IPv4 settings of a device's network endpoints: the rules a static setting must follow and the
// addresses the simulated DHCP server hands out. Used by the catalogue reader and by
// Device::SetNetworkConfig, so both accept exactly the same settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "system/device_model.h"

namespace zemb {

// Room for the longest dotted-decimal address and its NUL: the size of GetNetworkConfig's buffers.
constexpr std::size_t kAddressBufferSize = 16;

// A strict dotted-decimal IPv4 address: four decimal numbers 0..255 without signs, spaces or leading
// zeros. Reads at most kAddressBufferSize bytes of `text`; null, longer or malformed text gives nothing.
std::optional<std::uint32_t> parse_ipv4(const char* text);
std::string format_ipv4(std::uint32_t address);

// Why address/netmask/gateway cannot be a static setting, or "" when they can: the netmask is a run
// of 1 to 30 leading one bits; the address is a unicast host of its subnet (neither the subnet's
// network nor its broadcast address, not 0.x, 127.x or 224.0.0.0 and above); the gateway is another
// host of the same subnet.
std::string static_setting_fault(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway);

// The simulated DHCP server serves 10.42.0.0/16 with gateway 10.42.0.1 and gives the endpoint
// `endpoint` of the device at catalogue position `index` (0-based) the address
// 10.42.(index + 1).(10 + endpoint), so every endpoint of a catalogue of up to 255 devices has its own.
NetworkSetting dhcp_lease(std::size_t index, Zemb::NetworkDevice endpoint, int mtu);

// "LightMachine", "LeftCamera", "RightCamera", "ExtraCamera".
const char* endpoint_name(Zemb::NetworkDevice endpoint);

}  // namespace zemb
