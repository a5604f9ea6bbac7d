/*
 * Turns a directory of captured frame files into a VirtualDevice that replays it. recorded_device
 * sorts the files, checks every one with check_frame, requires the camera kind and sizes of the
 * first throughout, and then takes the device's identity and cameras from that first file.
 * Catalogue entries arrive through recording_entry, which resolves the directory and puts the
 * entry's path before any fault. The checks signal failure by throwing Fault, each level adding
 * where it happened, so no half-built device is returned.
 */
#include "system/recording.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "core/quoted.h"
#include "formats/npz_archive.h"
#include "formats/strict_json.h"
#include "system/device_model.h"

namespace zemb {
namespace {

using json = nlohmann::json;

constexpr std::size_t kTextField = 32;  // DeviceInfo's text fields, NUL included
constexpr const char* kFormat = "zemb.frame";
constexpr int kVersion = 1;
// Compressed frame files: deflated members, the maps possibly float32, empty maps left out and listed
// under "absent".
constexpr int kCompressedVersion = 2;

// The frame files of a recording, in capture order: the recorder's names sort in it.
std::vector<std::string> frame_files(const std::string& directory) {
    // The deleter closes the directory on every way out, including the throws; unique_ptr does not
    // call it for the null of a failed opendir.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
    if (!listing) throw Fault("recording " + quoted_text(directory, 4096) + ": cannot be read as a directory");
    std::vector<std::string> files;
    while (const dirent* entry = readdir(listing.get())) {
        // The name is copied because readdir may reuse its entry on the next call.
        const std::string name = entry->d_name;
        // The prefix and the extension take 10 characters together, so "frame-.npz" is passed over
        // for having nothing between them.
        if (name.size() > 10 && name.compare(0, 6, "frame-") == 0 && name.compare(name.size() - 4, 4, ".npz") == 0)
            files.push_back(directory + "/" + name);
    }
    // readdir promises no order. The sort is by character, so capture order depends on numbers of
    // equal width: "frame-10.npz" would come before "frame-2.npz". The first name also becomes the
    // file the device is described from.
    std::sort(files.begin(), files.end());
    // Guarantees recorded_device a first file to read.
    if (files.empty()) throw Fault("recording " + quoted_text(directory, 4096) + ": holds no frame-*.npz files");
    return files;
}

// The shape every array of a frame must have, with h, w (and an image's channels) from the frame.
struct Layout {
    std::size_t height = 0, width = 0;
    std::size_t channels = 1, right_height = 0, right_width = 0, right_channels = 1;
};

// What one frame file holds, checked: its description and its arrays' headers.
struct FrameFile {
    json description;
    std::map<std::string, NpyArray> arrays;
    Layout layout;
};

std::size_t channels_of(const NpyArray& image, const std::string& where) {
    // The number of extents is looked at before shape[2] is read, so a two-extent image is not
    // indexed out of range.
    if (image.dtype != "|u1" || (image.shape.size() == 3 ? image.shape[2] != 3 : image.shape.size() != 2))
        throw Fault(where + ": expected uint8 (h, w) or (h, w, 3)");
    return image.shape.size() == 3 ? 3 : 1;
}

// Array `name` must be there, float64 (or float32 where `single` allows it) of `shape`.
void expect(const std::map<std::string, NpyArray>& arrays, const std::string& name, std::vector<std::size_t> shape,
            const std::string& file, bool single = false) {
    auto it = arrays.find(name);
    if (it == arrays.end()) throw Fault(file + ": the frame has no " + name);
    // `single` widens the choice and does not demand float32: a compressed frame may keep float64
    // maps.
    const bool type_fits = it->second.dtype == "<f8" || (single && it->second.dtype == "<f4");
    if (!type_fits || it->second.shape != shape)
        throw Fault(file + ": " + name + " is not " + (single ? "float64 or float32" : "float64") +
                    " of the shape the frame's size gives");
}

// Whether a compressed frame's description lists map `name` as left out for holding nothing.
bool listed_absent(const json& description, const char* name) {
    // A missing or malformed list counts as naming nothing, which leaves the map required.
    if (!description.contains("absent")) return false;
    const json& absent = description["absent"];
    return absent.is_array() && std::find(absent.begin(), absent.end(), json(name)) != absent.end();
}

// Sizes a camera of the catalogue may have.
void check_sensor_size(std::size_t width, std::size_t height, const std::string& what) {
    // Both limits are included: a side of 16 or 8192 passes, 15 or 8193 does not.
    if (height < 16 || width < 16 || height > 8192 || width > 8192)
        throw Fault(what + ": " + std::to_string(width) + " x " + std::to_string(height) +
                    " is outside the 16 to 8192 pixels a side a sensor has");
}

// A camera's calibration arrays: "intrinsics", "distortion", "extrinsics", each with `suffix`.
void expect_calibration(const std::map<std::string, NpyArray>& arrays, const std::string& suffix, const std::string& file) {
    // `single` is left off, so calibration must be float64 even in a compressed frame; small_array
    // reads these arrays straight into doubles, in exactly these counts of 9, 5 and 16.
    expect(arrays, "intrinsics" + suffix, {3, 3}, file);
    expect(arrays, "distortion" + suffix, {5}, file);
    expect(arrays, "extrinsics" + suffix, {4, 4}, file);
}

// The image `name`, whose channels go to `channels`.
const NpyArray& image_of(const std::map<std::string, NpyArray>& arrays, const std::string& name, const std::string& file,
                         std::size_t& channels) {
    auto it = arrays.find(name);
    if (it == arrays.end()) throw Fault(file + ": the frame has no " + name);
    // Once this returns, the image is known to have at least two extents, which callers rely on
    // when they read shape[0] and shape[1].
    channels = channels_of(it->second, file + ": " + name);
    return it->second;
}

// Checks one file by itself and returns its description and headers. The archive is closed on
// return, so camera_of opens the file again to read values.
FrameFile check_frame(const std::string& path) {
    const std::string file = "recording file " + quoted_text(path, 4096);
    std::string fault;
    std::unique_ptr<NpzArchive> archive = NpzArchive::open(path, fault);
    if (!archive) throw Fault(file + ": " + fault);
    // Comes before the headers are read, so that corruption is reported as damage.
    if (std::string damage = archive->verify(); !damage.empty()) throw Fault(file + ": damaged: " + damage);

    FrameFile frame;
    for (const std::string& name : archive->names()) {
        NpyArray array;
        if (std::string bad = archive->header(name, array); !bad.empty()) throw Fault(file + ": " + bad);
        frame.arrays[name] = array;
    }
    auto text = frame.arrays.find("description");
    if (text == frame.arrays.end() || text->second.dtype != "|u1" || text->second.shape.size() != 1)
        throw Fault(file + ": not a frame file (no description)");
    std::string bytes(text->second.data_bytes, '\0');
    if (std::string bad = archive->read("description", text->second, bytes.data()); !bad.empty())
        throw Fault(file + ": " + bad);
    if (auto bad = parse_json(bytes, frame.description)) throw Fault(file + ": description: " + *bad);
    // The description is taken out so that the map holds the frame's arrays alone. The iterator is
    // dead after this.
    frame.arrays.erase(text);
    const json& d = frame.description;
    if (!d.is_object() || d.value("format", "") != kFormat) throw Fault(file + ": not a frame file");
    if (!d.contains("version") || (d["version"] != kVersion && d["version"] != kCompressedVersion))
        throw Fault(file + ": frame file version " + (d.contains("version") ? d["version"].dump() : "none") +
                    "; this library reads versions " + std::to_string(kVersion) + " and " +
                    std::to_string(kCompressedVersion));
    // The version alone decides whether float32 maps and absent maps are accepted.
    const bool compressed = d["version"] == kCompressedVersion;

    auto points = frame.arrays.find("points");
    if (points == frame.arrays.end() || points->second.shape.size() != 3) throw Fault(file + ": the frame has no points");
    Layout& l = frame.layout;
    // The points set the reference size, which the other maps and the image must share.
    l.height = points->second.shape[0];
    l.width = points->second.shape[1];
    check_sensor_size(l.width, l.height, file + ": points");
    // The first two extents match by construction here; what this settles is the third extent of 3
    // and the dtype.
    expect(frame.arrays, "points", {l.height, l.width, 3}, file, compressed);
    // Normals may be missing without being listed; when stored, they must fit.
    if (frame.arrays.count("normals")) expect(frame.arrays, "normals", {l.height, l.width, 3}, file, compressed);
    expect(frame.arrays, "depth", {l.height, l.width}, file, compressed);
    expect(frame.arrays, "confidence", {l.height, l.width}, file, compressed);
    expect_calibration(frame.arrays, "", file);
    const NpyArray& image = image_of(frame.arrays, "image", file, l.channels);
    if (image.shape[0] != l.height || image.shape[1] != l.width) throw Fault(file + ": the image's size is not the points'");

    const std::string kind = d.value("kind", "");
    if (kind == "X2") {
        // The list counts in the compressed version alone; a version 1 file that lists
        // correspondence as absent must still store it.
        const bool absent = compressed && listed_absent(d, "correspondence");
        if (absent && frame.arrays.count("correspondence"))
            throw Fault(file + ": correspondence is both stored and listed absent");
        if (!absent) expect(frame.arrays, "correspondence", {l.height, l.width, 2}, file, compressed);
        expect_calibration(frame.arrays, "_right", file);
        // The right camera may differ in size from the left, so its image is held to the sensor
        // limits and not to the points' grid.
        const NpyArray& right = image_of(frame.arrays, "image_right", file, l.right_channels);
        l.right_height = right.shape[0];
        l.right_width = right.shape[1];
        check_sensor_size(l.right_width, l.right_height, file + ": image_right");
    } else if (kind != "X1") {
        throw Fault(file + ": unknown camera kind " + quoted_text(kind));
    }
    return frame;
}

template <std::size_t N>
std::array<double, N> small_array(NpzArchive& archive, const std::string& name, const NpyArray& header) {
    // The read is given no buffer length, so N must equal the array's element count.
    // expect_calibration has fixed the shapes by the time camera_of calls this.
    std::array<double, N> values{};
    if (std::string bad = archive.read(name, header, values.data()); !bad.empty()) throw Fault(bad);
    return values;
}

// Builds one camera from the calibration stored under `suffix`. The frame must come from
// check_frame for the same path, since the at() calls and array sizes rest on its checks. Faults
// leave out the file, which recorded_device adds.
CameraModel camera_of(const std::string& path, const FrameFile& frame, const char* suffix, std::size_t width,
                      std::size_t height, std::size_t channels) {
    std::string fault;
    std::unique_ptr<NpzArchive> archive = NpzArchive::open(path, fault);
    if (!archive) throw Fault(fault);
    const std::string s = suffix;
    const auto k = small_array<9>(*archive, "intrinsics" + s, frame.arrays.at("intrinsics" + s));
    const auto distortion = small_array<5>(*archive, "distortion" + s, frame.arrays.at("distortion" + s));
    const auto extrinsics = small_array<16>(*archive, "extrinsics" + s, frame.arrays.at("extrinsics" + s));
    CameraModel c;
    c.width = int(width);
    c.height = int(height);
    // k holds the 3 by 3 matrix row by row: fx, 0, cx, then 0, fy, cy, so the focal lengths are
    // elements 0 and 4 and the centre is elements 2 and 5.
    c.fx = k[0];
    c.fy = k[4];
    c.cx = k[2];
    c.cy = k[5];
    c.distortion = distortion;
    c.color = channels == 3;
    // Eigen lays matrices out by column unless told otherwise; without RowMajor the pose would be
    // transposed and the translation, elements 3, 7 and 11, would land in the bottom row.
    c.pose_in_left = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(extrinsics.data());
    // The negated form refuses NaN along with zero and negative values.
    if (!(c.fx > 0 && c.fy > 0)) throw Fault("intrinsics" + s + ": fx and fy must be positive");
    return c;
}

void read_identity(const json& description, VirtualDevice& d, const std::string& file) {
    // A frame without device information can be a valid frame, but there is nothing to present as
    // a device, so it cannot head a recording.
    if (!description.contains("device") || description["device"].empty())
        throw Fault(file + ": the frame holds no device information (capture through zemb.open_x1 or open_x2)");
    Object o(description["device"], file + ": device");
    d.name = o.text("name", kTextField);
    d.serial_number = o.text("sn", kTextField);
    d.factory_date = o.text("factroydate", kTextField);
    d.port = o.text("port", kTextField);
    // The range is checked before the cast, so the enum receives a value between the two port
    // types.
    const int port = o.integer("type", Zemb::PortType_USB, Zemb::PortType_GIGE);
    d.port_type = static_cast<Zemb::PortType>(port);
    d.board_model = o.integer("boardmodel", INT32_MIN, INT32_MAX);
    d.support_x1 = o.flag("support_x1");
    d.support_x2 = o.flag("support_x2");
    d.protective_cover = o.flag("support_protective_cover");
    // The lower bound of 0 keeps the conversion to unsigned from wrapping.
    d.projector_colors = std::uint32_t(o.integer("support_color", 0, INT32_MAX));
    d.capture_modes = std::uint32_t(o.integer("support_capture_mode", 0, INT32_MAX));
    d.working_distance_near_mm = o.integer("workingdist_near_mm", 1, 100000);
    d.working_distance_far_mm = o.integer("workingdist_far_mm", 1, 100000);
    if (d.working_distance_near_mm >= d.working_distance_far_mm) throw Fault(file + ": device: near must be less than far");
    // The firmware version is not part of the device information; the recording claims the line this
    // library drives, so IsFirmwareMatch answers as for the devices it simulates.
    d.firmware_version = "2.4.0";
}

}  // namespace

VirtualDevice recorded_device(const std::string& directory) {
    auto recording = std::make_shared<Recording>();
    recording->directory = directory;
    recording->files = frame_files(directory);
    const FrameFile first = check_frame(recording->files.front());
    const std::string first_file = "recording file " + quoted_text(recording->files.front(), 4096);
    const Layout& l = first.layout;
    // check_frame has let through just "X1" and "X2", so anything that is not X2 here is an X1.
    recording->x2 = first.description.value("kind", "") == "X2";
    recording->color = l.channels == 3;
    recording->right_color = l.right_channels == 3;
    // Every file is checked in full up front, so loading time grows with the recording. Versions
    // may be mixed, as they are not compared. For two X1 frames the right-hand sizes are equal
    // because both keep their defaults.
    for (std::size_t i = 1; i < recording->files.size(); ++i) {
        const FrameFile other = check_frame(recording->files[i]);
        const Layout& o = other.layout;
        if (other.description.value("kind", "") != first.description.value("kind", "") || o.height != l.height || o.width != l.width ||
            o.channels != l.channels || o.right_height != l.right_height || o.right_width != l.right_width ||
            o.right_channels != l.right_channels)
            throw Fault("recording file " + quoted_text(recording->files[i], 4096) +
                        ": its camera kind or sizes differ from the first frame's");
    }

    VirtualDevice d;
    // Identity comes from the first frame alone; later frames may carry other device information
    // without being refused.
    read_identity(first.description, d, first_file);
    try {
        d.left = camera_of(recording->files.front(), first, "", l.width, l.height, l.channels);
        // An X1's extrinsics take its camera's points into the projector's frame; an X2's the left camera's
        // into the device frame, which is its own: the identity.
        const Eigen::Matrix4d to_projector = d.left.pose_in_left;
        // The stored matrix has to be saved before this line replaces it, because the X1 case
        // below still needs it.
        d.left.pose_in_left = Eigen::Matrix4d::Identity();
        if (recording->x2)
            d.right = camera_of(recording->files.front(), first, "_right", l.right_width, l.right_height, l.right_channels);
        d.projector = d.default_projector();
        // The stored matrix leads from camera to projector, while pose_in_left is the projector's
        // pose seen from the camera, hence the inverse. Without rotation, a stored translation of
        // (-100, 0, 0) puts the projector at (100, 0, 0).
        if (!recording->x2) d.projector.pose_in_left = to_projector.inverse();
    } catch (const Fault& fault) {
        // camera_of's messages name the array but not the file, so the file is added here.
        throw Fault(first_file + ": " + fault.what());
    }
    if (!d.right) d.support_x2 = false;  // an X1 recording has no second camera to serve
    // Must follow the line above: an X1 recording of a device that claims X2 use alone ends up
    // with neither and is refused.
    if (!d.support_x1 && !d.support_x2) throw Fault(first_file + ": device supports neither X1 nor X2 use");
    // The recording supplies no network settings, so each endpoint starts from the defaults.
    for (Zemb::NetworkDevice endpoint : d.endpoints()) d.network[endpoint] = NetworkSetting{};
    // Moved last, since the pointer is empty afterwards and the code above still reads from it.
    d.recording = std::move(recording);
    return d;
}

// Looks for the key alone, not its type: {"recording": 5} counts as a recording entry and is
// refused by recording_entry with a message about the value.
bool is_recording_entry(const json& entry) { return entry.is_object() && entry.contains("recording"); }

VirtualDevice recording_entry(const json& entry, const std::string& where, const std::string& catalogue_directory) {
    Object o(entry, where);
    const json& value = o.field("recording");
    // The type is tested first because get_ref throws on a value that is not a string. Refusing
    // the empty string also makes front() below valid.
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        throw Fault(o.path("recording") + ": expected the recording's directory, found " + kind_of(value));
    o.finish();
    const std::string& directory = value.get_ref<const std::string&>();
    // With the catalogue in /data/cams, "runs/a" becomes /data/cams/runs/a, while "/runs/a" is
    // used as written. With no catalogue directory, a relative path is left to the process's
    // working directory.
    const bool relative = directory.front() != '/' && !catalogue_directory.empty();
    try {
        return recorded_device(relative ? catalogue_directory + "/" + directory : directory);
    } catch (const Fault& fault) {
        throw Fault(o.path("recording") + ": " + fault.what());
    }
}

}  // namespace zemb
