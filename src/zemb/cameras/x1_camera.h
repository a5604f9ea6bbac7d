// The library side of an X1 camera: the shared camera core plus the X1 option record.
#pragma once

#include <memory>

#include "cameras/camera_core.h"
#include "cameras/x1_options.h"
#include "core/registry.h"
#include "zemb/x1.h"

namespace zemb {

struct X1Camera {
    X1Camera(std::shared_ptr<const VirtualDevice> device, Zemb::CameraID camera)
        : core("X1", device, camera, 3), table(x1_option_table(*device)) {}

    CameraCore core;
    const OptionTable table;
    // What Capture() without options uses: the options last loaded, else the defaults.
    Zemb::X1::CaptureOptions current;
};

HandleRegistry<X1Camera>& x1_cameras();

// Runs `work(camera)` with the camera's lock held and returns its result; for a handle that names no
// camera returns `fallback` with Error_InvalidHandle. A true result clears the last error.
template <typename Result, typename Work>
Result with_x1(const char* op, const Zemb::HandleValue& handle, Result fallback, Work work) {
    std::shared_ptr<X1Camera> camera = x1_cameras().find(handle);
    if (!camera) {
        fail(Zemb::Error_InvalidHandle, op, "invalid or destroyed X1 camera handle");
        return fallback;
    }
    std::lock_guard<std::mutex> lock(camera->core.mutex);
    Result result = work(*camera);
    if (result) succeed();
    return result;
}

// Captures into the camera's frame with `options` (checked first); false with `op`'s error set, the
// frame then left as it was. `image_only` is Capture2D.
bool x1_capture(const char* op, X1Camera& camera, const Zemb::X1::CaptureOptions& options, bool image_only);

}  // namespace zemb
