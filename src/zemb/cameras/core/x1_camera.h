// The library side of an X1 camera: the shared camera core plus the X1 option record.
#pragma once

#include <memory>

#include "cameras/capture/params.h"
#include "cameras/core/camera_core.h"
#include "cameras/operations/camera_access.h"
#include "cameras/options/x1_options.h"
#include "core/registry.h"
#include "zemb/x1.h"

namespace zemb {

struct X1Camera {
    static constexpr const char* kKind = "X1";
    static HandleRegistry<X1Camera>& registry();

    X1Camera(std::shared_ptr<const VirtualDevice> device, Zemb::CameraID camera)
        : core("X1", device, camera, {3}), table(x1_option_table(*device)) {
        fit_options(table, &current);
    }

    CameraCore core;
    const OptionTable table;
    // What Capture() without options and SaveSettingToFile use: the options of the last capture that
    // succeeded with options given, or those last loaded, whichever came later; else the record's
    // defaults, fitted to what the device accepts.
    Zemb::X1::CaptureOptions current;

    // The capture parameters of `options`: what a capture with them, or a trial capture, does.
    CaptureParams params(const Zemb::X1::CaptureOptions& options) const;
};

HandleRegistry<X1Camera>& x1_cameras();

// An X1 has no line scan to wait for: its captures and trial captures are never busy with one.
inline bool not_scanning(const char*, const X1Camera&) { return true; }

template <typename Result, typename Work>
Result with_x1(const char* op, const Zemb::HandleValue& handle, Result fallback, Work work) {
    return with_camera<X1Camera>(op, handle, fallback, work);
}

// Captures into the camera's frame with `options` (checked first); false with `op`'s error set, the
// frame then left as it was. `image_only` is Capture2D.
bool x1_capture(const char* op, X1Camera& camera, const Zemb::X1::CaptureOptions& options, bool image_only);

}  // namespace zemb
