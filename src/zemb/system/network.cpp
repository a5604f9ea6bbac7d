/*
 * Addresses are handled as 32-bit numbers with the first octet in the top byte, so masks and
 * shifts work on them directly. Parsing produces that form, the static-setting rules judge three
 * such numbers, and formatting turns them back into text for the fault messages. A DHCP lease is
 * computed from its arguments alone, so the same device position and endpoint get the same address
 * again.
 */
#include "system/network.h"

#include <cstring>

namespace zemb {

std::optional<std::uint32_t> parse_ipv4(const char* text) {
    if (!text) return std::nullopt;
    // The longest valid text has 15 characters, so finding no NUL within 16 bytes already proves
    // the text invalid.
    const std::size_t length = strnlen(text, kAddressBufferSize);
    if (length >= kAddressBufferSize) return std::nullopt;
    std::uint32_t address = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= length || text[i] != '.') return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        // A fourth digit is left unread and then fails the test for a dot or for the end of the
        // text, which also keeps value at 999 or less.
        unsigned value = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 3) value = value * 10 + (text[i++] - '0');
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        address = address << 8 | value;
    }
    if (i != length) return std::nullopt;
    return address;
}

std::string format_ipv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
           std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

namespace {

// The prefix length of a netmask of contiguous leading ones, or -1.
int prefix_length(std::uint32_t netmask) {
    const std::uint32_t inverted = ~netmask;
    if ((inverted & (inverted + 1)) != 0) return -1;  // the zero bits are not one trailing run
    int ones = 0;
    for (std::uint32_t m = netmask; m & 0x80000000u; m <<= 1) ++ones;
    return ones;
}

// Why `address` cannot be a host of the subnet (network, netmask), or "".
std::string host_fault(const char* role, std::uint32_t address, std::uint32_t network, std::uint32_t netmask) {
    const std::uint32_t first = address >> 24;
    if (first == 0 || first == 127 || first >= 224)
        return std::string(role) + " " + format_ipv4(address) + " is not a unicast host address";
    if ((address & netmask) != network)
        return std::string(role) + " " + format_ipv4(address) + " is outside the subnet " + format_ipv4(network) +
               "/" + std::to_string(prefix_length(netmask));
    if (address == network || address == (network | ~netmask))
        return std::string(role) + " " + format_ipv4(address) + " is the network or broadcast address of its subnet";
    return "";
}

}  // namespace

std::string static_setting_fault(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway) {
    const int prefix = prefix_length(netmask);
    // A /30 is the longest prefix that leaves two hosts, one for the address and one for the
    // gateway.
    if (prefix < 1 || prefix > 30)
        return "netmask " + format_ipv4(netmask) + " is not a run of 1 to 30 leading one bits";
    // The subnet is derived from the address itself, so only the gateway can be found outside it.
    const std::uint32_t network = address & netmask;
    std::string fault = host_fault("address", address, network, netmask);
    if (fault.empty()) fault = host_fault("gateway", gateway, network, netmask);
    if (fault.empty() && gateway == address) fault = "gateway and address are both " + format_ipv4(address);
    return fault;
}

NetworkSetting dhcp_lease(std::size_t index, Zemb::NetworkDevice endpoint, int mtu) {
    NetworkSetting lease;
    lease.type = Zemb::NetworkType_DHCP;
    lease.address = (10u << 24) | (42u << 16) | static_cast<std::uint32_t>((index + 1) & 255) << 8 |
                    (10u + static_cast<std::uint32_t>(endpoint));
    lease.netmask = 0xffff0000u;
    lease.gateway = (10u << 24) | (42u << 16) | 1u;
    lease.mtu = mtu;
    return lease;
}

const char* endpoint_name(Zemb::NetworkDevice endpoint) {
    switch (endpoint) {
        case Zemb::NetworkDevice_LightMachine: return "LightMachine";
        case Zemb::NetworkDevice_LeftCamera: return "LeftCamera";
        case Zemb::NetworkDevice_RightCamera: return "RightCamera";
        case Zemb::NetworkDevice_ExtraCamera: return "ExtraCamera";
    }
    return "unknown endpoint";
}

}  // namespace zemb
