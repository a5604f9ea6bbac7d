// Device and DeviceInfo.
#include <cstring>
#include <tuple>

#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/system.h"

namespace pyzemb {
namespace {

using Zemb::Device;
using Zemb::DeviceInfo;

// A record's bool field read as its byte: the library may leave any non-zero byte there, which is true
// (loading such a byte as a C++ bool would be undefined).
template <bool DeviceInfo::*Field>
bool flag_of(const DeviceInfo& info) {
    unsigned char byte;
    std::memcpy(&byte, &(info.*Field), 1);
    return byte != 0;
}

template <char (DeviceInfo::*Field)[32]>
std::string text_field(const DeviceInfo& info) {
    return text_of(info.*Field);
}

// The bytes of a 16-byte address buffer before its first NUL.
template <std::size_t N>
py::bytes bytes_of(const char (&buffer)[N]) {
    return py::bytes(text_of(buffer));
}

}  // namespace

void register_device_classes(py::module_& m) {
    py::class_<DeviceInfo>(m, "DeviceInfo")
        .def_property_readonly("name", &text_field<&DeviceInfo::name>)
        .def_property_readonly("sn", &text_field<&DeviceInfo::sn>)
        .def_property_readonly("factroydate", &text_field<&DeviceInfo::factroydate>)
        .def_property_readonly("port", &text_field<&DeviceInfo::port>)
        .def_readonly("type", &DeviceInfo::type)
        .def_readonly("cameraid", &DeviceInfo::cameraid)
        .def_readonly("boardmodel", &DeviceInfo::boardmodel)
        .def_property_readonly("support_x2", &flag_of<&DeviceInfo::support_x2>)
        .def_readonly("support_color", &DeviceInfo::support_color)
        .def_readonly("workingdist_near_mm", &DeviceInfo::workingdist_near_mm)
        .def_readonly("workingdist_far_mm", &DeviceInfo::workingdist_far_mm)
        .def_property_readonly("support_x1", &flag_of<&DeviceInfo::support_x1>)
        .def_readonly("support_capture_mode", &DeviceInfo::support_capture_mode)
        .def_property_readonly("support_protective_cover", &flag_of<&DeviceInfo::support_protective_cover>)
        .def_property_readonly("support_extra", &flag_of<&DeviceInfo::support_extra>);

    py::class_<Device>(m, "Device")
        .def_static("Destroy", &Device::Destroy, released())
        .def("IsValid", method(&Device::IsValid), released())
        .def("Print", method(&Device::Print), released())
        .def(
            "GetDeviceInfo",
            [](Device& device) {
                DeviceInfo info;
                std::memset(&info, 0, sizeof info);
                const bool ok = device.GetDeviceInfo(&info);
                return std::make_tuple(ok, info);
            },
            released())
        .def("IsFirmwareMatch", method(&Device::IsFirmwareMatch), released())
        .def(
            "SetNetworkConfig",
            [](Device& device, Zemb::NetworkDevice endpoint, Zemb::NetworkType type, WholeText address,
               WholeText netmask, WholeText gateway) {
                return device.SetNetworkConfig(endpoint, type, address.text, netmask.text, gateway.text) == 0;
            },
            released())
        // The three texts come back as bytes, made with the lock held: the lock is released here by hand
        // around the library call only.
        .def("GetNetworkConfig", [](Device& device, Zemb::NetworkDevice endpoint) {
            Zemb::NetworkType type = Zemb::NetworkType_DHCP;
            char address[16] = {}, netmask[16] = {}, gateway[16] = {};
            int mtu = 0;
            {
                py::gil_scoped_release release;
                device.GetNetworkConfig(endpoint, &type, address, netmask, gateway, &mtu);
            }
            return std::make_tuple(type, bytes_of(address), bytes_of(netmask), bytes_of(gateway), mtu);
        });
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: Device.Destroy(device)
//     Release the device's library resources; the handle then names nothing.
//
// stub: Device.IsValid()
//     Whether the handle names a live device.
//
// stub: Device.Print()
//     Have the library print the device's identity to standard output.
//
// stub: Device.GetDeviceInfo()
//     The device's identity and abilities: (ok, DeviceInfo); ok is False on failure (see GetLastError).
//
// stub: Device.IsFirmwareMatch()
//     Whether the device's firmware is the one this library expects.
//
// stub: Device.SetNetworkConfig(endpoint, type, address, netmask, gateway)
//     Set an endpoint's network: DHCP or static IPv4 address, netmask and gateway as dotted text; False on
//     failure (see GetLastError).
//
// stub: Device.GetNetworkConfig(endpoint)
//     An endpoint's network: (NetworkType, address, netmask, gateway as dotted bytes, MTU in bytes); empty
//     texts and 0 where the library wrote nothing.
