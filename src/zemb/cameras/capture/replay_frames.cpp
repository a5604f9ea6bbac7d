#include "cameras/capture/replay_frames.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cameras/core/camera_core.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "formats/npz/npz_archive.h"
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

// Reads map `name` into the `count` doubles at `out`: stored as float64, or as float32 in a compressed
// frame file (widened here); a map the file leaves out for holding nothing reads NaN. "" or the fault.
std::string read_map(NpzArchive& archive, const std::string& name, double* out, std::size_t count) {
    if (!archive.has(name)) {
        std::fill(out, out + count, kNaN);
        return "";
    }
    NpyArray header;
    if (std::string fault = archive.header(name, header); !fault.empty()) return fault;
    if (header.dtype == "<f8") return read_into(archive, name, out, count * sizeof(double));
    if (header.dtype != "<f4" || header.data_bytes != count * sizeof(float)) return name + ": its size is not the camera's";
    std::vector<float> single(count);
    if (std::string fault = archive.read(name, header, single.data()); !fault.empty()) return fault;
    std::copy(single.begin(), single.end(), out);
    return "";
}

void clear_image(Frame* frame) {
    if (frame) std::fill(frame->image().data(), frame->image().data() + frame->image().bytes(), 0);
}

// What the targets read after a failed capture: nothing measured, no picture.
void clear_targets(const ReplayTargets& t) {
    if (t.image_only) return clear_image(t.measured ? t.measured : t.partner);
    clear_image(t.measured);
    clear_image(t.partner);
    PointMapData& points = t.measured->points();
    std::fill(points.point_data(), points.point_data() + points.values(), kNaN);
    std::fill(points.normal_data(), points.normal_data() + points.values(), kNaN);
    std::fill(t.measured->depth().data(), t.measured->depth().data() + t.measured->depth().count(), kNoDepth);
    std::fill(t.measured->confidence().data(), t.measured->confidence().data() + t.measured->confidence().count(),
              kNoConfidence);
    if (t.correspondence)
        std::fill(t.correspondence->data(), t.correspondence->data() + t.correspondence->count(), kNoCorrespondence);
}

std::string serve(NpzArchive& archive, const RecordedFile& file, const ReplayTargets& t) {
    const std::string partner_image = "image" + file.partner_suffix;
    auto image = [&](Frame& target, const std::string& name) {
        return read_into(archive, name, target.image().data(), target.image().bytes());
    };
    if (t.image_only) return t.measured ? image(*t.measured, "image") : image(*t.partner, partner_image);
    Frame& frame = *t.measured;
    PointMapData& points = frame.points();
    std::string fault = image(frame, "image");
    if (fault.empty()) fault = read_map(archive, "points", points.point_data(), points.values());
    if (fault.empty()) fault = read_map(archive, "normals", points.normal_data(), points.values());
    if (fault.empty()) fault = read_map(archive, "depth", frame.depth().data(), frame.depth().count());
    if (fault.empty()) fault = read_map(archive, "confidence", frame.confidence().data(), frame.confidence().count());
    if (fault.empty() && t.partner) fault = image(*t.partner, partner_image);
    if (fault.empty() && t.correspondence)
        fault = read_map(archive, "correspondence", t.correspondence->data(), t.correspondence->count());
    return fault;
}

}  // namespace

bool replay_capture(const char* op, CameraCore& camera, const ReplayTargets& targets) {
    if (!camera.ready_to_capture(op)) return false;
    const Recording& recording = *camera.device->recording;
    const RecordedFile& file = recording.files[camera.replayed % recording.files.size()];
    ++camera.replayed;
    std::string fault;
    std::unique_ptr<NpzArchive> archive = NpzArchive::open(file.path, fault);
    if (archive && archive->digest() != file.digest)
        fault = "it is not the file the catalogue loaded (changed or replaced since)";
    else if (archive)
        fault = serve(*archive, file, targets);
    if (fault.empty()) return true;
    clear_targets(targets);
    return fail(Zemb::Error_File, op, "recording file " + quoted_text(file.path, 4096) + ": " + fault);
}

}  // namespace zemb
