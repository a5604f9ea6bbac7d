// The renders of one capture: its 3-D exposures merged into one measurement, an X2's fill from one
// camera, and its 2-D image.
#pragma once

#include <functional>

#include <Eigen/Core>

#include "cameras/capture/pipeline.h"
#include "cameras/core/camera_core.h"

namespace zemb {

class Scene;

// Where a capture's result goes: the frame's own memory, or the camera's work buffers.
struct CaptureOutput {
    double* points = nullptr;      // 3 per pixel
    double* confidence = nullptr;
    double* depth = nullptr;
    double* normals = nullptr;     // 3 per pixel
    unsigned char* image = nullptr;
    double* correspondence = nullptr;  // 2 per pixel; null: not wanted
};

// What every render of a capture shares.
struct Shot {
    const char* op;
    const Scene& scene;
    const VirtualDevice& device;
    Eigen::Matrix4d pose;     // the device's, in the world
    double heat;              // the device's, which moves its optics
    Zemb::CameraID camera;    // the one measuring
    const CameraModel& sensor;
    int channels;             // of its image
};

// Whether the 2-D image is the first 3-D exposure's: without a 2-D exposure of its own, or when its
// settings are that exposure's (the defaults), which spares rendering the same picture twice.
bool image_from_3d(const CaptureParams& params, bool image_only);

// Work on the rows of a capture's measurement as the render makes them: `work` on each band of
// `band_rows` rows (a multiple of 4) once all of its points are final.
struct RowsDone {
    std::function<void(int first_row, int end_row)> work;
    int band_rows;
};

// Renders the capture: the measurement into `out.points` and `out.confidence` (with the image when it
// is the 3-D exposure's), a separate 2-D image into `image` (out.image, or work memory when it must not
// reach the frame before the measurement does). The renders into work memory go first, the one into
// `out` last, so that a render that fails leaves `out` untouched. Noise seeds are drawn in one fixed
// order whatever order the renders run in. `record` gets each 3-D exposure's settings and seed (what
// SaveEncodedImagesData renders again). `rows_done`, when given, runs on the measurement's rows as its
// render makes them: only where that render's points are the result (one exposure, no fill). False with
// the error set for `shot.op`.
bool expose(const Shot& shot, const CaptureParams& params, bool image_only, CaptureBuffers& buffers,
            const CaptureOutput& out, unsigned char* image, MeasurementRecord& record,
            const RowsDone* rows_done = nullptr);

// `count` values of T in `block`, reallocated only when its size differs; null when there is no memory.
template <typename T>
T* sized(Block& block, std::size_t count) {
    if (block.size() != count * sizeof(T)) block = Block::allocate(count * sizeof(T), false);
    return static_cast<T*>(block.data());
}

}  // namespace zemb
