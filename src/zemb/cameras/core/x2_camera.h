// The library side of an X2 camera: the shared camera core (on the left camera, whose frame is the
// device frame) plus what two cameras add: the right camera's image, the extra camera's where the device
// has one, a correspondence map, the X2 option record and the fixed line scan. A capture measures with
// the left or the right camera into the same maps (frame.h), so handles kept from a capture follow the
// next one whichever camera it measured with. Only a device whose two cameras differ in size has maps
// per camera; there a capture measured with the other camera renews the handles of the maps it did not
// write, so that the kept ones answer IsValid() == false instead of showing an older capture.
#pragma once

#include <memory>

#include "cameras/capture/x2_params.h"
#include "cameras/core/camera_core.h"
#include "cameras/line_scan/x2_line_scan.h"
#include "cameras/operations/camera_access.h"
#include "cameras/options/x2_options.h"
#include "core/registry.h"
#include "maps/map_data.h"
#include "zemb/x2.h"

namespace zemb {

// A camera-owned correspondence map for one reference camera: (x, y) in the other camera's image per
// pixel, NaN where there is none. Allocated once, withdrawn with the camera.
class CorrespondenceFrame {
public:
    CorrespondenceFrame() = default;
    CorrespondenceFrame(const CorrespondenceFrame&) = delete;
    CorrespondenceFrame& operator=(const CorrespondenceFrame&) = delete;
    ~CorrespondenceFrame();

    bool allocate(const char* op, const CameraModel& sensor);
    bool allocated() const { return map_ != nullptr; }
    // A new handle: the one handed out so far names nothing any more (see Frame::renew_map_handles).
    void renew_handle();
    Zemb::CorrespondMap handle() const { return handle_of<Zemb::CorrespondMap>(handle_); }
    MapData& map() const { return *map_; }

private:
    std::shared_ptr<MapData> map_;
    Zemb::HandleValue handle_;
};

struct X2Camera {
    static constexpr const char* kKind = "X2";
    static HandleRegistry<X2Camera>& registry();

    explicit X2Camera(std::shared_ptr<const VirtualDevice> device);
    ~X2Camera();

    // Custom transformation frames: disabled, left, right, marker board, extra camera.
    static constexpr std::uint32_t kCoordinates = 5;

    CameraCore core;
    const OptionTable table;
    // What Capture(), Capture2D(cid), StartFixedLineScan() without options and SaveSettingToFile use: the
    // options of the last of those calls that succeeded with options given, or those last loaded,
    // whichever came later; else the record's defaults, fitted to what the device accepts.
    Zemb::X2::CaptureOptions current;
    Frame right;  // core.frame is the left camera's; the right one shares its maps when of its size
    Frame extra;  // its image alone, allocated only when the device has an extra camera
    // The right one is allocated only when the right camera's maps are its own.
    CorrespondenceFrame left_correspondence, right_correspondence;
    // The camera in whose frame the last capture put its points and maps.
    Zemb::CameraID reference = Zemb::CameraID_Left;

    // The fixed line scan: running between StartFixedLineScan and StopFixedLineScan (or Close); the last
    // one's points stay readable after it stops, until the next one starts.
    std::unique_ptr<LineScan> scan;
    bool scanning = false;
    LineScanMap scan_map;  // what GetFixedLineScanPointMap() hands out

    // The capture parameters of `options`, measured with their reference camera: what a capture with
    // them, or a trial capture, does.
    CaptureParams params(const Zemb::X2::CaptureOptions& options) { return x2_params(*this, options); }

    // Opens the device through the core, then allocates the other cameras' frames.
    bool open(const char* op);
    // Stops a running line scan, then closes.
    void close();
    // The frame of camera `cid`; null with Error_InvalidArgument for a camera the device lacks.
    Frame* frame_of(const char* op, Zemb::CameraID cid);
    // The frame of a camera the device has.
    Frame& frame(Zemb::CameraID cid) { return cid == Zemb::CameraID_Left ? core.frame : cid == Zemb::CameraID_Right ? right : extra; }
    const CameraModel* sensor_of(const char* op, Zemb::CameraID cid) const;
    CorrespondenceFrame& correspondence_of(Zemb::CameraID reference_camera);
    // After a capture measured with `reference`: the camera's reference, and where the cameras have maps
    // of their own, new handles for the other camera's.
    void measured_with(Zemb::CameraID reference);
};

// True when no fixed line scan runs; otherwise false with Error_Busy for `op`: the projector is busy
// with the laser line, so captures and trial captures wait for StopFixedLineScan.
bool not_scanning(const char* op, const X2Camera& camera);

// Captures into the frames with `options` (checked first); false with `op`'s error set, the frames then
// left as they were. A capture needs no running line scan.
bool x2_capture(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& options);
// Captures the image of camera `cid` only.
bool x2_capture_2d(const char* op, X2Camera& camera, Zemb::CameraID cid, const Zemb::X2::CaptureOptions& options);
// Starts a fixed line scan with `options`; Error_Busy while one runs.
bool x2_start_line_scan(const char* op, X2Camera& camera, const Zemb::X2::CaptureOptions& options);

}  // namespace zemb
