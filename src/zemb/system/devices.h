// The live devices: the handles discovery hands out, and lookup by handle for every operation that
// acts on a device (Device members here, camera creation elsewhere).
//
// One handle per device: listing or finding a device again gives the same handle, so discovery in a
// loop never grows the library's tables. Device::Destroy releases that handle: every copy of it is stale
// from then on (IsValid answers false, other operations fail with Error_InvalidHandle), while handles of
// other devices are untouched; the device itself stays connected and the next listing or lookup gives
// it a new handle. SystemShutdown releases every device handle.
#pragma once

#include <memory>

#include "system/catalogue.h"
#include "system/device_model.h"
#include "zemb/types.h"

namespace zemb {

// The description of the live device named by `device`. Null, with `op`'s error set, when the system
// is down (Error_NotInitialized) or the handle names no live device (Error_InvalidHandle).
std::shared_ptr<const VirtualDevice> lookup_device(const Zemb::HandleValue& device, const char* op);

// The same for the device's own operations, which also reach the state the device keeps.
std::shared_ptr<ConnectedDevice> lookup_connected_device(const Zemb::HandleValue& device, const char* op);

}  // namespace zemb
