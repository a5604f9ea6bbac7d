// The loaded device catalogue: the simulated hardware the library discovers.
//
// A catalogue is loaded by the first SystemInit (the JSON file named by the environment variable
// ZEMB_DEVICES when it is set and not empty, the built-in catalogue otherwise) or explicitly by
// zemb_virtual_load_catalogue while the system is down. It then stays for the process: SystemShutdown
// does not unload it, so a later SystemInit finds the same devices, and ZEMB_DEVICES is not read again.
// What a device keeps itself, its network settings, lives here too: settings survive Device::Destroy
// and shutdown/init, and are reset only by loading a catalogue.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "system/device_model.h"

namespace zemb {

class ConnectedDevice {
public:
    ConnectedDevice(VirtualDevice description, std::size_t index);

    const std::shared_ptr<const VirtualDevice> description;
    const std::size_t index;  // position in the catalogue

    // The endpoint's setting as the device reports it (a DHCP endpoint reports its lease); nothing when
    // the device has no such endpoint.
    std::optional<NetworkSetting> network(Zemb::NetworkDevice endpoint) const;
    // Replaces the endpoint's setting (the MTU stays). Returns "" or why the device refuses it (an
    // endpoint it does not have, a static address that another of its endpoints uses).
    std::string configure(Zemb::NetworkDevice endpoint, Zemb::NetworkType type, std::uint32_t address,
                          std::uint32_t netmask, std::uint32_t gateway);

    // The handle this device is listed under; read and written by the device table only, under its lock.
    Zemb::HandleValue handle;

private:
    mutable std::mutex mutex_;
    std::map<Zemb::NetworkDevice, NetworkSetting> network_;
};

using Catalogue = std::vector<std::shared_ptr<ConnectedDevice>>;

// The catalogue in use; null before the first one is loaded.
std::shared_ptr<const Catalogue> current_catalogue();

// Loads the catalogue that SystemInit uses when none is loaded yet (see above). False, with the error
// of `op` set, when that catalogue is malformed; nothing is loaded then.
bool ensure_catalogue(const char* op);

// Replaces the catalogue by the one in the file at `path`, or by the built-in one for a null path.
// Returns 0, or the negative error code (Error_File, Error_BadFormat) set as `op`'s error, loading
// nothing. The caller makes sure the system is down.
int load_catalogue(const char* op, const char* path);

}  // namespace zemb
