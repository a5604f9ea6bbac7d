/*
 * Serves a capture from recorded frame files instead of rendering it. replay_capture picks the
 * next file in turn, opens it and lets serve copy its arrays straight into the frames' own memory.
 * Faults travel as strings, empty meaning success, and the first one stops the remaining reads. By
 * then earlier arrays may already be overwritten, which is why a failed full capture clears the
 * frame's measurements before it reports the error.
 */
#include "cameras/capture/replay_frames.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cameras/core/camera_core.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "formats/npz_archive.h"
#include "maps/map_data.h"
#include "system/recording.h"

namespace zemb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads array `name` of the open frame file into `out`, which holds `bytes`; "" or the fault.
std::string read_into(NpzArchive& archive, const std::string& name, void* out, std::size_t bytes) {
    NpyArray header;
    if (std::string fault = archive.header(name, header); !fault.empty()) return fault;
    // Checked before reading, since `out` has room for exactly `bytes`.
    if (header.data_bytes != bytes) return name + ": its size is not the camera's";
    return archive.read(name, header, out);
}

// Reads map `name` into the `count` doubles at `out`: stored as float64, or as float32 in a compressed
// frame file (widened here); "" or the fault.
std::string read_map(NpzArchive& archive, const std::string& name, double* out, std::size_t count) {
    NpyArray header;
    if (std::string fault = archive.header(name, header); !fault.empty()) return fault;
    // The stored type decides the expected size: a map of 4 values takes 32 bytes as float64 and
    // 16 as float32. Only float64 can be read straight into `out`.
    if (header.dtype == "<f8") {
        if (header.data_bytes != count * sizeof(double)) return name + ": its size is not the camera's";
        return archive.read(name, header, out);
    }
    if (header.dtype != "<f4" || header.data_bytes != count * sizeof(float)) return name + ": its size is not the camera's";
    std::vector<float> single(count);
    if (std::string fault = archive.read(name, header, single.data()); !fault.empty()) return fault;
    std::copy(single.begin(), single.end(), out);
    return "";
}

// Resets points, normals, depth and confidence to their "nothing measured" values; the image is
// left as it is.
void clear_measurement(Frame& frame) {
    PointMapData& points = frame.points();
    std::fill(points.point_data(), points.point_data() + points.values(), kNaN);
    std::fill(points.normal_data(), points.normal_data() + points.values(), kNaN);
    std::fill(frame.depth().data(), frame.depth().data() + frame.depth().count(), kNoDepth);
    std::fill(frame.confidence().data(), frame.confidence().data() + frame.confidence().count(), kNoConfidence);
}

std::string serve(NpzArchive& archive, Frame& frame, const ReplayTargets& t) {
    auto image = [&](Frame& target, const char* name) {
        return read_into(archive, name, target.image().data(), target.image().bytes());
    };
    // Reads one picture and touches no map. The right camera's picture is served only when a right
    // frame was given; otherwise the main frame gets "image".
    if (t.image_only) {
        const bool right = t.image_camera == Zemb::CameraID_Right;
        return right && t.right ? image(*t.right, "image_right") : image(frame, "image");
    }
    PointMapData& points = frame.points();
    std::string fault = image(frame, "image");
    if (fault.empty()) fault = read_map(archive, "points", points.point_data(), points.values());
    if (fault.empty()) {
        // Normals are optional in a file. Without them the map is filled with NaN, or it would
        // keep those of the previous capture.
        if (archive.has("normals")) fault = read_map(archive, "normals", points.normal_data(), points.values());
        else std::fill(points.normal_data(), points.normal_data() + points.values(), kNaN);
    }
    if (fault.empty()) fault = read_map(archive, "depth", frame.depth().data(), frame.depth().count());
    if (fault.empty()) fault = read_map(archive, "confidence", frame.confidence().data(), frame.confidence().count());
    if (fault.empty() && t.right) fault = image(*t.right, "image_right");
    if (fault.empty() && t.correspondence) {
        // A compressed frame leaves out a correspondence map that holds nothing (checked at loading).
        MapData& pairs = *t.correspondence;
        if (archive.has("correspondence")) fault = read_map(archive, "correspondence", pairs.data(), pairs.count());
        else std::fill(pairs.data(), pairs.data() + pairs.count(), kNaN);
    }
    return fault;
}

}  // namespace

bool replay_capture(const char* op, CameraCore& camera, const ReplayTargets& targets) {
    if (!camera.ready_to_capture(op)) return false;
    const Recording& recording = *camera.device->recording;
    // Wraps round the list: with 3 files, counts 0, 1, 2, 3 serve files 0, 1, 2, 0. The list must
    // not be empty.
    const std::string& path = recording.files[camera.replayed % recording.files.size()];
    // Counted before the file is opened, so a file that fails is passed over and the next capture
    // moves on.
    ++camera.replayed;
    std::string fault;
    std::unique_ptr<NpzArchive> archive = NpzArchive::open(path, fault);
    if (archive) fault = serve(*archive, camera.frame, targets);
    if (fault.empty()) return true;
    // An image-only capture has read no map, so the measurements in the frame are still whole and
    // are kept.
    if (!targets.image_only) clear_measurement(camera.frame);
    return fail(Zemb::Error_File, op, "recording file " + quoted_text(path, 4096) + ": " + fault);
}

}  // namespace zemb
