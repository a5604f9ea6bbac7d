// System lifecycle and device discovery.
#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/registration.h"
#include "module/conventions.h"
#include "module/exported_views.h"
#include "zemb/system.h"

namespace pyzemb {
namespace {

// The library fills at most this many device handles per listing.
constexpr unsigned long kListCapacity = 16;

// One listing into a fresh array of empty handles; the list has one entry per device the library
// counted, those beyond the array's capacity being empty handles.
std::tuple<int, std::vector<Zemb::Device>> list_devices(Zemb::SystemListDeviceType::Enum kind) {
    std::array<Zemb::Device, kListCapacity> devices{};
    unsigned long count = 0;
    const int status = Zemb::SystemListDevices(devices.data(), devices.size(), &count, kind);
    std::vector<Zemb::Device> list(devices.begin(), devices.begin() + std::min(count, kListCapacity));
    list.resize(count);
    return std::make_tuple(status, std::move(list));
}

}  // namespace

void register_device_listing(py::module_& m) {
    m.def("SystemListDeviceTypeToString", &Zemb::SystemListDeviceType::ToString, released());
    m.def("SystemListDevices", &list_devices, released());
}

void register_system_lifecycle(py::module_& m) {
    m.def("SystemInit", &Zemb::SystemInit, "Initialize system.", released());
    m.def("SystemIsInited", &Zemb::SystemIsInited, "System Is Inited?", released());
    // Shutting down frees every image and map: refused while any is viewed.
    m.def(
        "SystemShutdown",
        [] { destroy_unviewed("SystemShutdown", "library memory", Frees::Everything, Resource(), &Zemb::SystemShutdown); },
        "Shut down the system.", released());
    m.def("SystemFindDevice", [](WholeText serial) { return Zemb::SystemFindDevice(serial.text); },
          py::arg("serialNumber"), "Find the device with serial number.", released());
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: SystemListDeviceTypeToString(type)
//     The name of a device listing kind.
//
// stub: SystemListDevices(type)
//     The connected devices of one kind: (0 or a negative error code, list of Device, one per device found).
//
// stub: SystemInit()
//     Initialize system.
//
// stub: SystemIsInited()
//     System Is Inited?
//
// stub: SystemShutdown()
//     Shut down the system.
//
// stub: SystemFindDevice(serialNumber)
//     Find the device with serial number.
