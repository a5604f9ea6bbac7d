/*
 * Answers a capture from a recording instead of measuring. Each call takes the next recorded file,
 * compares its digest with the catalogue's and copies its arrays into the caller's targets. If any
 * step fails, the targets are cleared and the error is reported, so a caller never sees a
 * half-filled frame or the previous capture's data as a result.
 */
#include "cameras/replay_frames.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "cameras/camera_core.h"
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
    // The header is read first so that the size is known to match the buffer before any data is
    // copied into it.
    NpyArray header;
    if (std::string fault = archive.header(name, header); !fault.empty()) return fault;
    if (header.data_bytes != bytes) return name + ": its size is not the camera's";
    return archive.read(name, header, out);
}

void clear_image(Frame* frame) {
    if (frame) std::fill(frame->image().data(), frame->image().data() + frame->image().bytes(), 0);
}

// What the targets read after a failed capture: nothing measured, no picture.
void clear_targets(const ReplayTargets& t) {
    // An image-only capture fills one picture, the measured frame's if there is one, otherwise the
    // partner's. Every other capture needs a measured frame; partner and correspondence may be
    // null.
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

// Stops at the first fault, which may leave some targets filled and others not; replay_capture
// clears them then.
std::string serve(NpzArchive& archive, const Recording& recording, const ReplayTargets& t) {
    const std::string partner_image = "image" + recording.partner_suffix;
    auto image = [&](Frame& target, const std::string& name) {
        return read_into(archive, name, target.image().data(), target.image().bytes());
    };
    if (t.image_only) return t.measured ? image(*t.measured, "image") : image(*t.partner, partner_image);
    Frame& frame = *t.measured;
    PointMapData& points = frame.points();
    const std::size_t values = points.values() * sizeof(double);
    std::string fault = image(frame, "image");
    if (fault.empty()) fault = read_into(archive, "points", points.point_data(), values);
    if (fault.empty()) {
        // Normals are optional in a file. NaN is written in their place so that those of an
        // earlier capture do not remain.
        if (archive.has("normals")) fault = read_into(archive, "normals", points.normal_data(), values);
        else std::fill(points.normal_data(), points.normal_data() + points.values(), kNaN);
    }
    if (fault.empty()) fault = read_into(archive, "depth", frame.depth().data(), frame.depth().count() * sizeof(double));
    if (fault.empty())
        fault = read_into(archive, "confidence", frame.confidence().data(), frame.confidence().count() * sizeof(double));
    if (fault.empty() && t.partner) fault = image(*t.partner, partner_image);
    if (fault.empty() && t.correspondence)
        fault = read_into(archive, "correspondence", t.correspondence->data(), t.correspondence->count() * sizeof(double));
    return fault;
}

}  // namespace

bool replay_capture(const char* op, CameraCore& camera, const ReplayTargets& targets) {
    if (!camera.ready_to_capture(op)) return false;
    const Recording& recording = *camera.device->recording;
    // The files are played in turn and start over: with 3 files, counts 0, 1, 2, 3 take files 0,
    // 1, 2, 0. The recording must hold at least one file.
    const RecordedFile& file = recording.files[camera.replayed % recording.files.size()];
    // Counted before the file is opened, so a file that fails is passed over by the next capture
    // rather than tried again.
    ++camera.replayed;
    std::string fault;
    // When the archive cannot be opened neither branch below runs, and the text open put into
    // fault is what gets reported.
    std::unique_ptr<NpzArchive> archive = NpzArchive::open(file.path, fault);
    if (archive && archive->digest() != file.digest)
        fault = "it is not the file the catalogue loaded (changed or replaced since)";
    else if (archive)
        fault = serve(*archive, recording, targets);
    if (fault.empty()) return true;
    clear_targets(targets);
    return fail(Zemb::Error_File, op, "recording file " + quoted_text(file.path, 4096) + ": " + fault);
}

}  // namespace zemb
