// A camera's option and settings files: the device's own capture options in the state directory, and
// the settings files a user saves and loads by path.
#include "cameras/core/camera_core.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cameras/core/roi_rules.h"
#include "cameras/options/json_files.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

using nlohmann::json;
using Zemb::ErrorCode;

// Stored in every settings file and compared on loading, so changing this text makes files already
// saved get refused.
constexpr const char* kSettingsFormat = "zemb camera settings";

// Saving and loading both take the path from here, so they always agree. The serial number and the
// kind are both part of the name, which keeps the files of different devices and kinds apart in
// one directory.
std::string device_options_path(const CameraCore& camera) {
    return state_directory() + "/" + safe_file_name(camera.device->serial_number) + "." + camera.kind +
           "-capture-options.json";
}

// Checks that `value` is an object with exactly `keys`; "" or the fault.
std::string exact_keys(const json& value, std::initializer_list<const char*> keys) {
    // Must come first, as the key lookups below need an object.
    if (!value.is_object()) return "expected a JSON object";
    // Once this passes, callers may index each key with [] directly, which on a const json is
    // undefined for a key that is absent.
    for (const char* key : keys)
        if (!value.contains(key)) return std::string(key) + ": missing";
    // Anything beyond the listed keys is a fault too, so a key added to a writer must also be
    // added to the list its loader passes here.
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
    // Checked before the disk is touched, because options_from_json would refuse an out-of-range
    // value when the file is read back.
    if (!check_options(op, table, record)) return false;
    const std::string directory = state_directory();
    if (!ensure_directory(op, directory)) return false;
    // These four keys are exactly those load_device_options demands, so the two lists have to
    // change together.
    const json file = {{"version", 1},
                       {"model", device->name},
                       {"serial_number", device->serial_number},
                       {"capture_options", options_to_json(table, record)}};
    return write_json_file(op, device_options_path(*this), file);
}

bool CameraCore::load_device_options(const char* op, const OptionTable& table, void* record, std::size_t size) {
    if (!require_open(op)) return false;
    const std::string path = device_options_path(*this);
    // Tested apart from reading, so that a device with nothing saved yet gives Error_NotFound
    // rather than whatever a failed read reports.
    if (::access(path.c_str(), F_OK) != 0)
        return fail(Zemb::Error_NotFound, op,
                    "device " + quoted_text(device->serial_number) + " has no saved capture options");
    json file;
    if (!read_json_file(op, path.c_str(), file)) return false;
    std::string fault = exact_keys(file, {"version", "model", "serial_number", "capture_options"});
    // Each step runs only while no fault is found: the version is looked up only once the key is
    // known to exist, and the first fault is the one reported.
    if (fault.empty() && file["version"] != 1) fault = "version: expected 1";
    if (fault.empty()) fault = options_from_json(table, file["capture_options"], "capture_options", record, size);
    if (!fault.empty()) return fail(Zemb::Error_BadFormat, op, "saved capture options " + quoted_path(path) + ": " + fault);
    return true;
}

bool CameraCore::save_settings(const char* op, const char* path, const OptionTable& table, const void* record) {
    if (!require_open(op)) return false;
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    // The keys must stay the same as the list in load_settings, which refuses a missing or an
    // extra one. Kind and model are written so that loading can turn away another camera's file.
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

// Every part of the file is first read into a local and checked; the record and the camera's own
// members change only at the end. A refused file therefore leaves the transform, the balance, the
// bandwidth and the caller's record as they were.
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
    // A well-formed file of another kind or model is an Error_InvalidArgument, not a bad format.
    // This is decided before the options are read, since another kind's members would only show up
    // as missing or unknown fields.
    if (file["kind"] != kind)
        return refuse(Zemb::Error_InvalidArgument, "holds settings of an " + file["kind"].dump() + " camera, not " + kind);
    if (file["model"] != device->name)
        return refuse(Zemb::Error_InvalidArgument,
                      "holds settings of a " + file["model"].dump() + ", not of this " + quoted_text(device->name));

    // A byte copy of the record to read into. options_from_json alone would already protect the
    // record from bad options, but later checks of the transform, balance, bandwidth and region
    // can still refuse the file.
    std::vector<unsigned char> options(static_cast<unsigned char*>(record), static_cast<unsigned char*>(record) + size);
    fault = options_from_json(table, file["capture_options"], "capture_options", options.data(), size);
    if (!fault.empty()) return refuse(Zemb::Error_BadFormat, fault);

    CustomTransform transform;
    const json& t = file["custom_transform"];
    fault = exact_keys(t, {"coordinate_select", "matrix"});
    if (!fault.empty()) return refuse(Zemb::Error_BadFormat, "custom_transform." + fault);
    // Negative numbers and fractions such as 1.0 are not unsigned in JSON and are refused. The
    // comparison is made in 64 bits before narrowing: 4294967296 would otherwise turn into 0 and
    // pass.
    if (!t["coordinate_select"].is_number_unsigned() || t["coordinate_select"].get<std::uint64_t>() >= frames_.count)
        return refuse(Zemb::Error_BadFormat,
                      "custom_transform.coordinate_select: expected 0 to " + std::to_string(frames_.count - 1));
    transform.coordinate = t["coordinate_select"].get<std::uint32_t>();
    const json& m = t["matrix"];
    // The size is settled before the loop below indexes 16 entries.
    if (!m.is_array() || m.size() != 16 || !std::all_of(m.begin(), m.end(), [](const json& v) { return v.is_number(); }))
        return refuse(Zemb::Error_BadFormat, "custom_transform.matrix: expected 16 numbers");
    for (int i = 0; i < 16; ++i) transform.matrix[i] = m[i].get<double>();

    std::array<float, 3> ratios;
    const json& b = file["balance_ratios"];
    if (!b.is_array() || b.size() != 3) return refuse(Zemb::Error_BadFormat, "balance_ratios: expected 3 numbers");
    for (int i = 0; i < 3; ++i) {
        // The range is tested on the double, before narrowing to float. Written as a negated
        // "inside", it also refuses NaN, for which both comparisons are false.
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
    // The limit of 1e30 lies well within float's range of about 3.4e38, so the cast is defined
    // wherever it is made. A written 0.1 is judged as about 0.1000000015, the value the camera
    // will hold.
    const auto [bandwidth_code, bandwidth_text] =
        bandwidth_fault(std::fabs(written) <= 1e30 ? double(static_cast<float>(written)) : written);
    if (bandwidth_code != Zemb::Error_None) return refuse(Zemb::Error_BadFormat, "bandwidth: " + bandwidth_text);

    // The option table gives no range for a Roi member, so the region is checked here against the
    // sensor's size. It is taken from the copy, not from the caller's record.
    const std::string region = roi_fault(region_of(table, options.data()), sensor.width, sensor.height);
    if (!region.empty()) return refuse(Zemb::Error_BadFormat, "capture_options.roi: " + region);
    fault = transform_fault(transform);
    if (!fault.empty()) return refuse(Zemb::Error_BadFormat, "custom_transform: " + fault);

    // Everything is good: the options are kept on the device, as SaveCaptureOptionParameters keeps them,
    // so that LoadCaptureOptionParameters gives them back; then all is applied at once.
    if (!save_device_options(op, table, options.data())) return false;
    // Saving was the last step that can fail. Nothing below returns early, so the record and the
    // three members change together.
    std::memcpy(record, options.data(), size);
    transform_ = transform;
    balance_ = ratios;
    bandwidth_ = bandwidth.get<float>();
    return true;
}

}  // namespace zemb
