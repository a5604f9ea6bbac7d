#include "cameras/capture/replay_frames.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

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
    if (header.data_bytes != bytes) return name + ": its size is not the camera's";
    return archive.read(name, header, out);
}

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
    if (t.image_only) {
        const bool right = t.image_camera == Zemb::CameraID_Right;
        return right && t.right ? image(*t.right, "image_right") : image(frame, "image");
    }
    PointMapData& points = frame.points();
    const std::size_t values = points.values() * sizeof(double);
    std::string fault = image(frame, "image");
    if (fault.empty()) fault = read_into(archive, "points", points.point_data(), values);
    if (fault.empty()) {
        if (archive.has("normals")) fault = read_into(archive, "normals", points.normal_data(), values);
        else std::fill(points.normal_data(), points.normal_data() + points.values(), kNaN);
    }
    if (fault.empty()) fault = read_into(archive, "depth", frame.depth().data(), frame.depth().count() * sizeof(double));
    if (fault.empty())
        fault = read_into(archive, "confidence", frame.confidence().data(), frame.confidence().count() * sizeof(double));
    if (fault.empty() && t.right) fault = image(*t.right, "image_right");
    if (fault.empty() && t.correspondence)
        fault = read_into(archive, "correspondence", t.correspondence->data(), t.correspondence->count() * sizeof(double));
    return fault;
}

}  // namespace

bool replay_capture(const char* op, CameraCore& camera, const ReplayTargets& targets) {
    if (!camera.ready_to_capture(op)) return false;
    const Recording& recording = *camera.device->recording;
    const std::string& path = recording.files[camera.replayed % recording.files.size()];
    ++camera.replayed;
    std::string fault;
    std::unique_ptr<NpzArchive> archive = NpzArchive::open(path, fault);
    if (archive) fault = serve(*archive, camera.frame, targets);
    if (fault.empty()) return true;
    if (!targets.image_only) clear_measurement(camera.frame);
    return fail(Zemb::Error_File, op, "recording file " + quoted_text(path, 4096) + ": " + fault);
}

}  // namespace zemb
