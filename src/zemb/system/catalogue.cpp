/*
 * Loads the device catalogue, shares it with the rest of the library and keeps each device's
 * changeable network settings. Text from a file or the built-in constant is parsed completely,
 * wrapped in ConnectedDevice objects and then swapped in under a lock, so a failed load leaves the
 * earlier catalogue in use. Each device guards its own settings with its own mutex, separate from
 * the one around the current catalogue.
 */
#include "system/catalogue.h"

#include <cstdlib>
#include <variant>

#include "core/errors.h"
#include "core/quoted.h"
#include "formats/file_bytes.h"
#include "system/catalogue_json.h"
#include "system/network.h"

namespace zemb {

// network_ copies from description, which works because members are initialised in the order of
// their declaration, description first.
ConnectedDevice::ConnectedDevice(VirtualDevice d, std::size_t i)
    : description(std::make_shared<const VirtualDevice>(std::move(d))), index(i), network_(description->network) {}

std::optional<NetworkSetting> ConnectedDevice::network(Zemb::NetworkDevice endpoint) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = network_.find(endpoint);
    if (it == network_.end()) return std::nullopt;
    // The lease is worked out on each query from the index and endpoint; the address stored in the
    // setting is not reported.
    if (it->second.type == Zemb::NetworkType_DHCP) return dhcp_lease(index, endpoint, it->second.mtu);
    return it->second;
}

std::string ConnectedDevice::configure(Zemb::NetworkDevice endpoint, Zemb::NetworkType type, std::uint32_t address,
                                       std::uint32_t netmask, std::uint32_t gateway) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = network_.find(endpoint);
    if (it == network_.end()) return std::string("the device has no ") + endpoint_name(endpoint) + " endpoint";
    if (type == Zemb::NetworkType_STATIC) {
        // Only static endpoints can clash. The check precedes the assignments, so a refusal leaves
        // the old setting whole.
        for (const auto& other : network_)
            if (other.first != endpoint && other.second.type == Zemb::NetworkType_STATIC && other.second.address == address)
                return "address " + format_ipv4(address) + " is already used by " + endpoint_name(other.first);
    }
    it->second.type = type;
    it->second.address = address;
    it->second.netmask = netmask;
    it->second.gateway = gateway;
    return "";
}

namespace {

// A catalogue file is small; the limit keeps a mistaken path (a device, a huge file) from being read on.
constexpr std::size_t kMaxFileBytes = 16 << 20;

std::mutex current_mutex;
std::shared_ptr<const Catalogue> current;  // guarded by current_mutex

int refuse(const char* op, Zemb::ErrorCode code, const std::string& source, const std::string& fault) {
    fail(code, op, "device catalogue " + source + ": " + fault);
    return code;
}

}  // namespace

std::shared_ptr<const Catalogue> current_catalogue() {
    std::lock_guard<std::mutex> lock(current_mutex);
    return current;
}

int load_catalogue(const char* op, const char* path) {
    const std::string source = path ? quoted_text(path, 4096) : "<built-in>";
    std::string text = kBuiltinCatalogue;
    if (path) {
        Block bytes;
        if (const ReadFault fault = read_regular_file(path, kMaxFileBytes, bytes))
            return refuse(op, fault.code, source, fault.cause);
        // The length is passed explicitly, so a NUL byte in the file does not cut the text short.
        text.assign(static_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string directory;
    if (path) {
        directory = path;
        const std::size_t slash = directory.rfind('/');
        // "a/b.json" gives "a", "b.json" gives "."; for "/b.json" the added 1 keeps "/" instead of
        // an empty string.
        directory = slash == std::string::npos ? "." : directory.substr(0, slash + (slash == 0));
    }
    auto parsed = parse_catalogue(text, directory);
    if (auto* fault = std::get_if<std::string>(&parsed)) return refuse(op, Zemb::Error_BadFormat, source, *fault);

    auto catalogue = std::make_shared<Catalogue>();
    auto& devices = std::get<0>(parsed);
    for (std::size_t i = 0; i < devices.size(); ++i)
        catalogue->push_back(std::make_shared<ConnectedDevice>(std::move(devices[i]), i));
    // Locked only for the swap, after reading and parsing. Holders of the previous catalogue keep
    // it through their shared_ptr.
    std::lock_guard<std::mutex> lock(current_mutex);
    current = std::move(catalogue);
    return Zemb::Error_None;
}

bool ensure_catalogue(const char* op) {
    if (current_catalogue()) return true;
    const char* path = std::getenv("ZEMB_DEVICES");
    // An empty variable counts as unset and selects the built-in catalogue.
    return load_catalogue(op, path && *path ? path : nullptr) == Zemb::Error_None;
}

}  // namespace zemb
