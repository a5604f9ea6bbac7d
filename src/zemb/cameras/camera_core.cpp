#include "cameras/camera_core.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cameras/capture_pipeline.h"
#include "cameras/device_clock.h"
#include "cameras/json_files.h"
#include "cameras/roi_rules.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

using nlohmann::json;
using Zemb::ErrorCode;

constexpr double kGigEBytesPerSecond = 125e6;  // one gigabit link
constexpr double kUsbBytesPerSecond = 400e6;   // USB 3.0 in practice
constexpr const char* kSettingsFormat = "zemb camera settings";

std::string number_text(double value, const char* format = "%.1f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

const char* camera_name(Zemb::CameraID camera) {
    switch (camera) {
        case Zemb::CameraID_Left: return "left camera";
        case Zemb::CameraID_Right: return "right camera";
        case Zemb::CameraID_Extra: return "extra camera";
        default: return "camera";
    }
}

CameraCore::CameraCore(const char* kind_name, std::shared_ptr<const VirtualDevice> described, Zemb::CameraID camera,
                       std::uint32_t coordinates)
    : kind(kind_name),
      device(std::move(described)),
      camera_id(camera),
      sensor(*device->camera(camera)),
      hardware(hardware_of(*device)),
      coordinates_(coordinates) {}

CameraCore::~CameraCore() { close(); }

// --- life cycle ---------------------------------------------------------------------------------------

bool CameraCore::connected_locked() const { return hardware->connected && hardware->connection == connection_; }

bool CameraCore::open(const char* op) {
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        if (!hardware->connected)
            return fail(Zemb::Error_Disconnected, op, "device " + quoted_text(device->serial_number) + " is unplugged");
        if (open_ && connected_locked()) {
            succeed();
            return true;
        }
        if (hardware->holder_id && hardware->holder_id != this)
            return fail(Zemb::Error_Busy, op,
                        "device " + quoted_text(device->serial_number) + " is held open by " + hardware->holder);
        if (!frame.allocate(op, sensor)) return false;
        hardware->holder = "another " + kind + " camera on its " + camera_name(camera_id) +
                           "; close or destroy that camera first";
        hardware->holder_id = this;
        connection_ = hardware->connection;
        open_ = true;
    }
    succeed();
    return true;
}

bool CameraCore::is_open() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return open_ && connected_locked();
}

void CameraCore::close() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    if (hardware->holder_id == this) {
        hardware->holder_id = nullptr;
        hardware->holder.clear();
    }
    open_ = false;
}

bool CameraCore::physically_connected() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return hardware->connected;
}

bool CameraCore::require_open(const char* op) {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    if (!open_) return fail(Zemb::Error_NotOpen, op, "camera is not open");
    if (!connected_locked())
        return fail(Zemb::Error_Disconnected, op,
                    "device " + quoted_text(device->serial_number) +
                        (hardware->connected ? " was unplugged since the camera opened; open it again"
                                             : " is unplugged"));
    return true;
}

// --- captures -----------------------------------------------------------------------------------------

bool CameraCore::ready_to_capture(const char* op) {
    if (!require_open(op)) return false;
    std::lock_guard<std::mutex> lock(hardware->mutex);
    const double now = device_now();
    if (device->protective_cover) {
        const Zemb::ProtectiveCoverStatus status = hardware->cover.status(now);
        if (status != Zemb::ProtectiveCoverStatus_Open)
            return fail(Zemb::Error_CaptureFailed, op,
                        std::string("the protective cover is ") +
                            (status == Zemb::ProtectiveCoverStatus_Opening   ? "still opening"
                             : status == Zemb::ProtectiveCoverStatus_Closing ? "closing"
                                                                             : "closed") +
                            "; open it before capturing");
    }
    const double projector = hardware->thermal.projector_celsius(now);
    if (projector > kProjectorLimitCelsius) {
        const double wait = hardware->thermal.seconds_until_projector_at(kProjectorLimitCelsius, now);
        return fail(Zemb::Error_Overheated, op,
                    "the projector is at " + number_text(projector) + " degrees C, above its limit of " +
                        number_text(kProjectorLimitCelsius) + "; the device captures again when it has cooled, in " +
                        std::to_string(long(std::ceil(wait))) + " s");
    }
    if (hardware->failing_captures > 0) {
        --hardware->failing_captures;
        return fail(Zemb::Error_CaptureFailed, op, "the device reported a failed capture (lost pattern frames)");
    }
    return true;
}

void CameraCore::finish_capture(double light, double seconds, double started) {
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        hardware->thermal.add_capture(light, device_now());
        hardware->last_capture_seconds = seconds;
    }
    let_capture_time_pass(started, seconds);
}

Eigen::Matrix4d CameraCore::device_pose() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return device->pose_in_world * ThermalModel::drift(hardware->thermal.heat(device_now()));
}

double CameraCore::transfer_seconds(double bytes) const {
    if (device->port_type == Zemb::PortType_USB) return bytes / kUsbBytesPerSecond;
    return bytes / (kGigEBytesPerSecond * bandwidth_);
}

// --- information --------------------------------------------------------------------------------------

void camera_intrinsics(const CameraModel& camera, float* matrix9, float* distortion5) {
    const Eigen::Matrix3d k = camera.camera_matrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) matrix9[3 * r + c] = static_cast<float>(k(r, c));
    for (int i = 0; i < 5; ++i) distortion5[i] = static_cast<float>(camera.distortion[i]);
}

bool CameraCore::camera_temperature(const char* op, Zemb::CameraTempSelector part, float& celsius) {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    const double reading = hardware->thermal.part_celsius(part, device_now());
    if (std::isnan(reading))
        return fail(Zemb::Error_InvalidArgument, op, "unknown temperature selector " + std::to_string(unsigned(part)));
    celsius = static_cast<float>(reading);
    return true;
}

float CameraCore::projector_temperature() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return static_cast<float>(hardware->thermal.projector_celsius(device_now()));
}

// --- settings beyond the capture options --------------------------------------------------------------

namespace {

// The balance channel's index, or -1 with the error set: a mono sensor has no channels.
int balance_channel(const char* op, const CameraCore& camera, Zemb::BalanceSelector channel) {
    if (!camera.sensor.color) {
        fail(Zemb::Error_NotSupported, op,
             std::string("the ") + camera_name(camera.camera_id) + " of " + quoted_text(camera.device->name) +
                 " is a mono sensor: it has no colour balance");
        return -1;
    }
    if (channel < Zemb::BalanceSelector_Red || channel > Zemb::BalanceSelector_Blue) {
        fail(Zemb::Error_InvalidArgument, op,
             "balance selector " + std::to_string(unsigned(channel)) + " is not Red (1), Green (2) or Blue (3)");
        return -1;
    }
    return int(channel) - 1;
}

}  // namespace

bool CameraCore::set_balance(const char* op, Zemb::BalanceSelector channel, float ratio) {
    const int c = balance_channel(op, *this, channel);
    if (c < 0) return false;
    if (!(ratio >= kBalanceMin && ratio <= kBalanceMax))
        return fail(Zemb::Error_InvalidArgument, op,
                    "balance ratio " + std::to_string(ratio) + " is outside " + std::to_string(kBalanceMin) + " to " +
                        std::to_string(kBalanceMax));
    balance_[c] = ratio;
    return true;
}

bool CameraCore::balance(const char* op, Zemb::BalanceSelector channel, float* ratio) {
    const int c = balance_channel(op, *this, channel);
    if (c < 0) return false;
    if (!ratio) return fail(Zemb::Error_InvalidArgument, op, "no place given for the ratio");
    *ratio = balance_[c];
    return true;
}

bool CameraCore::balance_range(const char* op, Zemb::BalanceSelector channel, float* low, float* high) {
    if (balance_channel(op, *this, channel) < 0) return false;
    if (!low || !high) return fail(Zemb::Error_InvalidArgument, op, "no place given for the range");
    *low = kBalanceMin;
    *high = kBalanceMax;
    return true;
}

std::pair<Zemb::ErrorCode, std::string> CameraCore::bandwidth_fault(double fraction) const {
    if (device->port_type == Zemb::PortType_USB) {
        if (fraction == 1.0) return {Zemb::Error_None, ""};
        return {Zemb::Error_NotSupported, "device " + quoted_text(device->serial_number) +
                                              " is on USB, which has no bandwidth budget to share; the setting is for "
                                              "GigE links (a USB device uses its whole link, 1)"};
    }
    if (!(fraction >= kMinBandwidth && fraction <= 1.0))
        return {Zemb::Error_InvalidArgument,
                "bandwidth " + number_text(fraction, "%g") + " is outside " + number_text(kMinBandwidth, "%g") +
                    " to 1: it is the fraction of the GigE link the camera may use"};
    return {Zemb::Error_None, ""};
}

bool CameraCore::set_bandwidth(const char* op, float fraction) {
    const auto [code, fault] = bandwidth_fault(fraction);
    if (code != Zemb::Error_None) return fail(code, op, fault);
    bandwidth_ = fraction;
    return true;
}

std::string CameraCore::transform_fault(const CustomTransform& transform) const {
    if (transform.coordinate >= coordinates_)
        return "coordinate_select " + std::to_string(transform.coordinate) + " is outside 0 to " +
               std::to_string(coordinates_ - 1);
    // An X2's CoordinateSelect_CameraExtra (4) is the frame of an extra camera, which not every device has.
    if (kind == "X2" && transform.coordinate == 4 && !device->extra)
        return "coordinate_select 4 (CameraExtra) names the extra camera, which " + quoted_text(device->name) +
               " does not have";
    for (double v : transform.matrix)
        if (!std::isfinite(v)) return "the matrix holds a value that is not finite";
    const double* m = transform.matrix.data();
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1) return "the matrix's last row is not 0 0 0 1";
    return "";
}

bool CameraCore::set_transform(const char* op, const CustomTransform& transform) {
    const std::string fault = transform_fault(transform);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "custom transformation: " + fault);
    transform_ = transform;
    return true;
}

// --- regions of interest ------------------------------------------------------------------------------

bool CameraCore::check_roi(const char* op, const Zemb::ROI& roi) const {
    const std::string fault = roi_fault(roi, sensor.width, sensor.height);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "region of interest: " + fault);
    return true;
}

bool CameraCore::check_options(const char* op, const OptionTable& table, const void* record) const {
    const std::string fault = zemb::check_options(table, record);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "capture option " + fault);
    const std::string region = roi_fault(region_of(table, record), sensor.width, sensor.height);
    if (!region.empty()) return fail(Zemb::Error_InvalidArgument, op, "capture option roi: " + region);
    return true;
}

// --- protective cover ---------------------------------------------------------------------------------

namespace {

bool has_cover(const char* op, const VirtualDevice& device) {
    if (device.protective_cover) return true;
    return fail(Zemb::Error_NotSupported, op, quoted_text(device.name) + " has no protective cover");
}

}  // namespace

bool CameraCore::move_cover(const char* op, bool to_open, bool wait) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    double arrives;
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        const double now = device_now();
        arrives = to_open ? hardware->cover.open(now) : hardware->cover.close(now);
    }
    if (wait) wait_for_device_clock(arrives);
    return true;
}

bool CameraCore::reset_cover(const char* op) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    double arrives;
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        arrives = hardware->cover.reset(device_now());
    }
    wait_for_device_clock(arrives);
    return true;
}

bool CameraCore::cover_status(const char* op, Zemb::ProtectiveCoverStatus& status) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    std::lock_guard<std::mutex> lock(hardware->mutex);
    status = hardware->cover.status(device_now());
    return true;
}

// --- files --------------------------------------------------------------------------------------------

namespace {

std::string device_options_path(const CameraCore& camera) {
    return state_directory() + "/" + safe_file_name(camera.device->serial_number) + "." + camera.kind +
           "-capture-options.json";
}

// Checks that `value` is an object with exactly `keys`; "" or the fault.
std::string exact_keys(const json& value, std::initializer_list<const char*> keys) {
    if (!value.is_object()) return "expected a JSON object";
    for (const char* key : keys)
        if (!value.contains(key)) return std::string(key) + ": missing";
    for (auto it = value.begin(); it != value.end(); ++it) {
        bool known = false;
        for (const char* key : keys) known = known || it.key() == key;
        if (!known) return it.key() + ": unknown field";
    }
    return "";
}

}  // namespace

bool CameraCore::save_device_options(const char* op, const OptionTable& table, const void* record) {
    if (!require_open(op)) return false;
    if (!check_options(op, table, record)) return false;
    const std::string directory = state_directory();
    if (!ensure_directory(op, directory)) return false;
    const json file = {{"version", 1},
                       {"model", device->name},
                       {"serial_number", device->serial_number},
                       {"capture_options", options_to_json(table, record)}};
    return write_json_file(op, device_options_path(*this), file);
}

bool CameraCore::load_device_options(const char* op, const OptionTable& table, void* record, std::size_t size) {
    if (!require_open(op)) return false;
    const std::string path = device_options_path(*this);
    if (::access(path.c_str(), F_OK) != 0)
        return fail(Zemb::Error_NotFound, op,
                    "device " + quoted_text(device->serial_number) + " has no saved capture options");
    json file;
    if (!read_json_file(op, path.c_str(), file)) return false;
    std::string fault = exact_keys(file, {"version", "model", "serial_number", "capture_options"});
    if (fault.empty() && file["version"] != 1) fault = "version: expected 1";
    if (fault.empty()) fault = options_from_json(table, file["capture_options"], "capture_options", record, size);
    if (!fault.empty()) return fail(Zemb::Error_BadFormat, op, "saved capture options " + quoted_path(path) + ": " + fault);
    return true;
}

bool CameraCore::save_settings(const char* op, const char* path, const OptionTable& table, const void* record) {
    if (!require_open(op)) return false;
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    const json file = {
        {"format", kSettingsFormat},
        {"version", 1},
        {"kind", kind},
        {"model", device->name},
        {"capture_options", options_to_json(table, record)},
        {"custom_transform", {{"coordinate_select", transform_.coordinate}, {"matrix", transform_.matrix}}},
        {"balance_ratios", balance_},
        {"bandwidth", bandwidth_},
    };
    return write_json_file(op, path, file);
}

bool CameraCore::load_settings(const char* op, const char* path, const OptionTable& table, void* record,
                               std::size_t size) {
    if (!require_open(op)) return false;
    json file;
    if (!read_json_file(op, path, file)) return false;
    auto refuse = [&](ErrorCode code, const std::string& fault) {
        return fail(code, op, "settings file " + quoted_path(path) + ": " + fault);
    };
    std::string fault = exact_keys(file, {"format", "version", "kind", "model", "capture_options", "custom_transform",
                                          "balance_ratios", "bandwidth"});
    if (!fault.empty()) return refuse(Zemb::Error_BadFormat, fault);
    if (file["format"] != kSettingsFormat) return refuse(Zemb::Error_BadFormat, "not a camera settings file");
    if (file["version"] != 1) return refuse(Zemb::Error_BadFormat, "version " + file["version"].dump() + " is not 1");
    if (file["kind"] != kind)
        return refuse(Zemb::Error_InvalidArgument, "holds settings of an " + file["kind"].dump() + " camera, not " + kind);
    if (file["model"] != device->name)
        return refuse(Zemb::Error_InvalidArgument,
                      "holds settings of a " + file["model"].dump() + ", not of this " + quoted_text(device->name));

    std::vector<unsigned char> options(static_cast<unsigned char*>(record), static_cast<unsigned char*>(record) + size);
    fault = options_from_json(table, file["capture_options"], "capture_options", options.data(), size);
    if (!fault.empty()) return refuse(Zemb::Error_BadFormat, fault);

    CustomTransform transform;
    const json& t = file["custom_transform"];
    fault = exact_keys(t, {"coordinate_select", "matrix"});
    if (!fault.empty()) return refuse(Zemb::Error_BadFormat, "custom_transform." + fault);
    if (!t["coordinate_select"].is_number_unsigned() || t["coordinate_select"].get<std::uint64_t>() >= coordinates_)
        return refuse(Zemb::Error_BadFormat,
                      "custom_transform.coordinate_select: expected 0 to " + std::to_string(coordinates_ - 1));
    transform.coordinate = t["coordinate_select"].get<std::uint32_t>();
    const json& m = t["matrix"];
    if (!m.is_array() || m.size() != 16 || !std::all_of(m.begin(), m.end(), [](const json& v) { return v.is_number(); }))
        return refuse(Zemb::Error_BadFormat, "custom_transform.matrix: expected 16 numbers");
    for (int i = 0; i < 16; ++i) transform.matrix[i] = m[i].get<double>();

    std::array<float, 3> ratios;
    const json& b = file["balance_ratios"];
    if (!b.is_array() || b.size() != 3) return refuse(Zemb::Error_BadFormat, "balance_ratios: expected 3 numbers");
    for (int i = 0; i < 3; ++i) {
        if (!b[i].is_number() || !(b[i].get<double>() >= kBalanceMin && b[i].get<double>() <= kBalanceMax))
            return refuse(Zemb::Error_BadFormat, "balance_ratios[" + std::to_string(i) + "]: expected a number from " +
                                                     std::to_string(kBalanceMin) + " to " + std::to_string(kBalanceMax));
        ratios[i] = b[i].get<float>();
    }
    const json& bandwidth = file["bandwidth"];
    if (!bandwidth.is_number()) return refuse(Zemb::Error_BadFormat, "bandwidth: expected a number");
    // The setter's own check, on the value narrowed to the float the camera holds (a value beyond
    // float's range is refused as it is).
    const double written = bandwidth.get<double>();
    const auto [bandwidth_code, bandwidth_text] =
        bandwidth_fault(std::fabs(written) <= 1e30 ? double(static_cast<float>(written)) : written);
    if (bandwidth_code != Zemb::Error_None) return refuse(Zemb::Error_BadFormat, "bandwidth: " + bandwidth_text);

    const std::string region = roi_fault(region_of(table, options.data()), sensor.width, sensor.height);
    if (!region.empty()) return refuse(Zemb::Error_BadFormat, "capture_options.roi: " + region);
    fault = transform_fault(transform);
    if (!fault.empty()) return refuse(Zemb::Error_BadFormat, "custom_transform: " + fault);

    // Everything is good: the options are kept on the device, as SaveCaptureOptionParameters keeps them,
    // so that LoadCaptureOptionParameters gives them back; then all is applied at once.
    if (!save_device_options(op, table, options.data())) return false;
    std::memcpy(record, options.data(), size);
    transform_ = transform;
    balance_ = ratios;
    bandwidth_ = bandwidth.get<float>();
    return true;
}

}  // namespace zemb
