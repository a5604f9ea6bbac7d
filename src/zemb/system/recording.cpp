#include "system/recording.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "core/quoted.h"
#include "formats/strict_json.h"
#include "system/device_model.h"
#include "system/frame_file.h"

namespace zemb {
namespace {

using json = nlohmann::json;

constexpr std::size_t kTextField = 32;  // DeviceInfo's text fields, NUL included

// The frame files of a recording, in capture order: the recorder's names sort in it.
std::vector<std::string> frame_files(const std::string& directory) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
    if (!listing) throw Fault("recording " + quoted_text(directory, 4096) + ": cannot be read as a directory");
    std::vector<std::string> files;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name.size() > 10 && name.compare(0, 6, "frame-") == 0 && name.compare(name.size() - 4, 4, ".npz") == 0)
            files.push_back(directory + "/" + name);
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) throw Fault("recording " + quoted_text(directory, 4096) + ": holds no frame-*.npz files");
    return files;
}

CameraModel camera_of(const FrameFile& frame, const char* suffix, std::size_t width, std::size_t height,
                      std::size_t channels) {
    const std::string s = suffix;
    const std::vector<double>& k = frame.calibration.at("intrinsics" + s);
    const std::vector<double>& distortion = frame.calibration.at("distortion" + s);
    CameraModel c;
    c.width = int(width);
    c.height = int(height);
    c.fx = k[0];
    c.fy = k[4];
    c.cx = k[2];
    c.cy = k[5];
    std::copy(distortion.begin(), distortion.end(), c.distortion.begin());
    c.color = channels == 3;
    c.pose_in_left = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(frame.calibration.at("extrinsics" + s).data());
    return c;
}

// Everything but the content that a frame shares with the others of its recording.
bool same_recording(const FrameFile& a, const FrameFile& b) {
    const FrameLayout &l = a.layout, &o = b.layout;
    const auto& x = a.description;
    const auto& y = b.description;
    return a.x2 == b.x2 && a.reference == b.reference && l.height == o.height && l.width == o.width &&
           l.channels == o.channels && l.partner_height == o.partner_height && l.partner_width == o.partner_width &&
           l.partner_channels == o.partner_channels && a.calibration == b.calibration && x["device"] == y["device"] &&
           x["ranges"] == y["ranges"];
}

// The device's identity from a description whose device field check_frame_file found sound.
void read_identity(const json& description, VirtualDevice& d, const std::string& file) {
    if (description["device"].empty())
        throw Fault(file + ": the frame holds no device information (capture through zemb.open_x1 or open_x2)");
    Object o(description["device"], file + ": device");
    d.name = o.text("name", kTextField);
    d.serial_number = o.text("sn", kTextField);
    d.factory_date = o.text("factroydate", kTextField);
    d.port = o.text("port", kTextField);
    d.port_type = static_cast<Zemb::PortType>(o.integer("type", Zemb::PortType_USB, Zemb::PortType_GIGE));
    d.board_model = o.integer("boardmodel", INT32_MIN, INT32_MAX);
    d.support_x1 = o.flag("support_x1");
    d.support_x2 = o.flag("support_x2");
    d.protective_cover = o.flag("support_protective_cover");
    d.projector_colors = std::uint32_t(o.integer("support_color", 0, INT32_MAX));
    d.capture_modes = std::uint32_t(o.integer("support_capture_mode", 1, INT32_MAX));
    d.working_distance_near_mm = o.integer("workingdist_near_mm", 1, 100000);
    d.working_distance_far_mm = o.integer("workingdist_far_mm", 1, 100000);
    // The firmware version is not part of the device information; the recording claims the line this
    // library drives, so IsFirmwareMatch answers as for the devices it simulates.
    d.firmware_version = "2.4.0";
}

}  // namespace

VirtualDevice recorded_device(const std::string& directory) {
    auto recording = std::make_shared<Recording>();
    recording->directory = directory;
    std::vector<FrameFile> frames;
    for (const std::string& path : frame_files(directory)) {
        frames.push_back(check_frame_file(path));
        if (!same_recording(frames.front(), frames.back()))
            throw Fault("recording file " + quoted_text(path, 4096) +
                        ": its camera kind, reference camera, sizes, calibration, device or option ranges differ from "
                        "the first frame's");
        recording->files.push_back({path, frames.back().digest, frames.back().partner_suffix});
        if (frames.size() > 1) frames.pop_back();  // the first stands for all of them now
    }
    const FrameFile& first = frames.front();
    const std::string first_file = "recording file " + quoted_text(recording->files.front().path, 4096);
    const FrameLayout& l = first.layout;
    recording->x2 = first.x2;
    recording->reference = first.reference;

    VirtualDevice d;
    read_identity(first.description, d, first_file);
    const CameraModel measured = camera_of(first, "", l.width, l.height, l.channels);
    if (recording->x2) {
        // The device frame is the left camera's: each camera's extrinsics place it there.
        const CameraModel partner = camera_of(first, "_partner", l.partner_width, l.partner_height, l.partner_channels);
        const bool left_measured = recording->reference == Zemb::CameraID_Left;
        d.left = left_measured ? measured : partner;
        d.right = left_measured ? partner : measured;
        d.projector = d.default_projector();  // unknown to an X2 frame: refused where asked (X1::GetExtrinsicMatrix)
    } else {
        // An X1's extrinsics take its camera's points into the projector's frame: the projector calibration.
        d.left = measured;
        d.left.pose_in_left = Eigen::Matrix4d::Identity();
        d.projector = d.default_projector();
        d.projector.pose_in_left = measured.pose_in_left.inverse();
        recording->projector_calibrated = true;
    }
    const nlohmann::json& ranges = first.description["ranges"];
    if (!ranges.empty()) {
        d.limits.exposure_min = ranges["exposure_time"][0].get<int>();
        d.limits.exposure_max = ranges["exposure_time"][1].get<int>();
        d.limits.gain_min = ranges["gain"][0].get<double>();
        d.limits.gain_max = ranges["gain"][1].get<double>();
        d.limits.gamma_min = ranges["gamma"][0].get<double>();
        d.limits.gamma_max = ranges["gamma"][1].get<double>();
    }
    if (!d.right) d.support_x2 = false;  // an X1 recording has no second camera to serve
    for (Zemb::NetworkDevice endpoint : d.endpoints()) d.network[endpoint] = NetworkSetting{};
    d.recording = std::move(recording);
    return d;
}

bool is_recording_entry(const json& entry) { return entry.is_object() && entry.contains("recording"); }

VirtualDevice recording_entry(const json& entry, const std::string& where, const std::string& catalogue_directory) {
    Object o(entry, where);
    const json& value = o.field("recording");
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        throw Fault(o.path("recording") + ": expected the recording's directory, found " + kind_of(value));
    o.finish();
    const std::string& directory = value.get_ref<const std::string&>();
    const bool relative = directory.front() != '/' && !catalogue_directory.empty();
    try {
        return recorded_device(relative ? catalogue_directory + "/" + directory : directory);
    } catch (const Fault& fault) {
        throw Fault(o.path("recording") + ": " + fault.what());
    }
}

}  // namespace zemb
