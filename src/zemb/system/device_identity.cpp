// What a device tells about itself: Device::GetDeviceInfo, Device::Print, Device::IsFirmwareMatch.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "system/devices.h"
#include "system/network.h"
#include "zemb/system.h"

namespace zemb {
namespace {

// The firmware line this library drives: any firmware whose major.minor is 2.4.
constexpr int kFirmwareMajor = 2;
constexpr int kFirmwareMinor = 4;

// Both numbers must convert, and whatever follows them is ignored: "2.4.3" gives 2 and 4 and
// matches, "2.40.1" gives minor 40 and does not, and "2" converts only one number and counts as no
// match.
bool firmware_matches(const std::string& version) {
    int major = -1, minor = -1;
    return std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 && major == kFirmwareMajor &&
           minor == kFirmwareMinor;
}

// Writes no NUL of its own, so the field must be zeroed beforehand. At most N - 1 bytes are
// copied, which keeps the last zero in place: a 32-byte field takes up to 31 bytes and a longer
// text is cut there.
template <std::size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Absent cameras are skipped, and the separator is put in front of a part only when something
// precedes it, as in "left 2048x1536, right 2048x1536".
std::string cameras_line(const VirtualDevice& d) {
    std::string line;
    for (Zemb::CameraID id : {Zemb::CameraID_Left, Zemb::CameraID_Right, Zemb::CameraID_Extra}) {
        const CameraModel* camera = d.camera(id);
        if (!camera) continue;
        const char* role = id == Zemb::CameraID_Left ? "left" : id == Zemb::CameraID_Right ? "right" : "extra";
        line += (line.empty() ? "" : ", ") + std::string(role) + " " + std::to_string(camera->width) + "x" +
                std::to_string(camera->height);
    }
    return line;
}

// Takes the connected device and not just its description, because the network settings printed
// are those held by the connection, which SetNetworkConfig can change, while the description keeps
// the initial ones.
std::string summary(const ConnectedDevice& device) {
    const VirtualDevice& d = *device.description;
    const bool usb = d.port_type == Zemb::PortType_USB;
    std::string text = d.name + ", serial number " + d.serial_number + "\n";
    text += "  board model " + std::to_string(d.board_model) + ", made " + d.factory_date + ", " +
            (usb ? "USB" : "GigE") + " port " + d.port + "\n";
    text += "  firmware " + d.firmware_version + (firmware_matches(d.firmware_version) ? " (matches" : " (does not match") +
            " the library's " + std::to_string(kFirmwareMajor) + "." + std::to_string(kFirmwareMinor) + ")\n";
    text += std::string("  use: ") + (d.support_x1 ? "X1" : "") + (d.support_x1 && d.support_x2 ? ", " : "") +
            (d.support_x2 ? "X2" : "") + "; working distance " + std::to_string(d.working_distance_near_mm) + " to " +
            std::to_string(d.working_distance_far_mm) + " mm; protective cover: " + (d.protective_cover ? "yes" : "no") +
            "\n";
    text += "  cameras: " + cameras_line(d) + "\n";
    if (usb) return text + "  network: none (USB)\n";
    text += "  network:\n";
    for (Zemb::NetworkDevice endpoint : d.endpoints()) {
        // Dereferenced without a test: this relies on the connected device holding a setting for
        // each endpoint its description lists.
        const NetworkSetting s = *device.network(endpoint);
        // With a 13-character name, three 15-character addresses and a four-digit mtu the line
        // takes 106 characters, so it fits. A longer format would be cut by snprintf and lose its
        // newline.
        char line[160];
        std::snprintf(line, sizeof line, "    %-13s %-6s address %s netmask %s gateway %s mtu %d\n",
                      endpoint_name(endpoint), s.type == Zemb::NetworkType_STATIC ? "static" : "DHCP",
                      format_ipv4(s.address).c_str(), format_ipv4(s.netmask).c_str(), format_ipv4(s.gateway).c_str(),
                      s.mtu);
        text += line;
    }
    return text;
}

}  // namespace
}  // namespace zemb

namespace Zemb {

// The handle is checked before the pointer, so a bad handle is the error reported when both are
// wrong. The answer is built in a local and assigned at the end, which leaves the caller's struct
// untouched on failure.
bool Device::GetDeviceInfo(DeviceInfo* info) {
    const char* op = "Device::GetDeviceInfo";
    auto device = zemb::lookup_device(*this, op);
    if (!device) return false;
    if (!info) return zemb::fail(Error_InvalidArgument, op, "info is null");
    const zemb::VirtualDevice& d = *device;
    DeviceInfo out;
    // Supplies the terminating NULs that copy_text leaves out, so it has to come before the
    // copies.
    std::memset(&out, 0, sizeof out);
    zemb::copy_text(out.name, d.name);
    zemb::copy_text(out.sn, d.serial_number);
    zemb::copy_text(out.factroydate, d.factory_date);
    zemb::copy_text(out.port, d.port);
    zemb::copy_text(out.firmware_version, d.firmware_version);
    out.type = d.port_type;
    out.cameraid = d.camera_ids();
    out.boardmodel = d.board_model;
    out.support_x1 = d.support_x1;
    out.support_x2 = d.support_x2;
    // The mask may have several bits set, so the enum value can be a combination that equals no
    // single enumerator; test it with &, not ==. The same holds for the capture modes and for
    // cameraid.
    out.support_color = static_cast<ProjectorColor>(d.projector_colors);
    out.support_capture_mode = static_cast<CaptureMode>(d.capture_modes);
    out.workingdist_near_mm = d.working_distance_near_mm;
    out.workingdist_far_mm = d.working_distance_far_mm;
    out.support_protective_cover = d.protective_cover;
    out.support_extra = d.extra.has_value();
    *info = out;
    zemb::succeed();
    return true;
}

void Device::Print() const {
    auto device = zemb::lookup_connected_device(*this, "Device::Print");
    if (!device) return;
    const std::string text = zemb::summary(*device);
    // One write, flushed: lines of devices printed from several threads do not interleave, and the text
    // is out before the caller's own output.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    zemb::succeed();
}

// False has two meanings: the handle lookup failed, or the firmware differs. The last error tells
// them apart, since a mismatch still counts as a successful call.
bool Device::IsFirmwareMatch() {
    auto device = zemb::lookup_device(*this, "Device::IsFirmwareMatch");
    if (!device) return false;
    zemb::succeed();
    return zemb::firmware_matches(device->firmware_version);
}

}  // namespace Zemb
