// How every camera operation reaches its camera: find it by handle, take its lock, do the work. Each
// camera kind's struct names its table of handles (`registry()`) and its name in messages (`kKind`).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "zemb/types.h"

namespace zemb {

// Runs `work(camera)` with the camera's lock held and returns its result; for a handle that names no
// camera returns `fallback` with Error_InvalidHandle. A true result clears the last error.
template <typename Camera, typename Result, typename Work>
Result with_camera(const char* op, const Zemb::HandleValue& handle, Result fallback, Work work) {
    std::shared_ptr<Camera> camera = Camera::registry().find(handle);
    if (!camera) {
        fail(Zemb::Error_InvalidHandle, op, std::string("invalid or destroyed ") + Camera::kKind + " camera handle");
        return fallback;
    }
    std::lock_guard<std::mutex> lock(camera->core.mutex);
    Result result = work(*camera);
    if (result) succeed();
    return result;
}

// An operation that needs the camera open.
template <typename Camera, typename Work>
bool when_camera_open(const char* op, const Zemb::HandleValue& handle, Work work) {
    return with_camera<Camera>(op, handle, false, [&](Camera& c) { return c.core.require_open(op) && work(c); });
}

// A handle of the camera's frame that `get(camera)` gives; the empty handle with the error set when
// the camera is not open or `get` fails (and sets the error).
template <typename Camera, typename Handle, typename Get>
Handle camera_frame_handle(const char* op, const Zemb::HandleValue& handle, Get get) {
    Handle out;
    with_camera<Camera>(op, handle, false, [&](Camera& c) { return c.core.require_open(op) && get(c, out); });
    return out;
}

// Writes a range's two limits; false with Error_InvalidArgument when a place is missing.
template <typename T>
bool two_outputs(const char* op, T* low, T* high, T low_value, T high_value) {
    if (!low || !high) return fail(Zemb::Error_InvalidArgument, op, "no place given for the range");
    *low = low_value;
    *high = high_value;
    return true;
}

}  // namespace zemb
