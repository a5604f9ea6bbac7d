// What every camera kind shares: a camera made from one camera of a device, its life cycle under the
// rule of one open camera per device, its frame, settings that are not capture options (custom
// transformation, balance ratios, bandwidth), information about the sensor, regions of interest, the
// device's cover and temperatures, and the files it reads and writes. X1 and X2 add their option
// records and their capture on top; what only one kind has (an X2's extra camera) it tells the core
// through what it passes in.
//
// One source per concern: camera_core.cpp (life cycle, captures, the link), camera_settings.cpp
// (balance, custom transformation, range checks), camera_hardware.cpp (temperatures, cover) and
// cameras/options/option_files.cpp (files).
//
// Every member is called with `mutex` held: a camera serialises its own operations, while different
// cameras work in parallel. `op` names the public operation for error messages ("X1::Capture").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cameras/core/frame.h"
#include "cameras/hardware/device_hardware.h"
#include "cameras/options/option_fields.h"
#include "system/device_model.h"
#include "world/render/render.h"

namespace zemb {

struct CaptureBuffers;  // cameras/capture/pipeline.h

// A custom transformation, in the layout both camera kinds' records share.
struct CustomTransform {
    std::uint32_t coordinate = 0;  // 0: disabled; the others are the kind's CoordinateSelect values
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
};

// What the renderer needs to draw the last 3-D capture's measurement again, exactly: the scene and the
// device's pose then, the cameras, and each exposure's settings and noise seed. Pattern pictures are big
// (a dozen sensor-sized pictures per camera and exposure), so a capture keeps only this and
// SaveEncodedImagesData renders them when asked.
struct MeasurementRecord {
    std::shared_ptr<const Scene> scene;
    Eigen::Matrix4d device_pose = Eigen::Matrix4d::Identity();
    Zemb::CameraID camera = Zemb::CameraID_NONE;   // the camera that measured
    Zemb::CameraID partner = Zemb::CameraID_NONE;  // an X2's second camera; NONE for an X1
    bool noisy = true;                             // the world's noise switch at the capture
    std::vector<RenderSettings> exposures;
    std::vector<std::uint64_t> seeds;              // one per exposure
};

// The frames a kind's custom transformation may name: CoordinateSelect values below `count`, of which
// `missing` (where given) refuses one the device lacks, saying why ("" for a frame it has).
struct TransformFrames {
    std::uint32_t count;
    std::string (*missing)(const VirtualDevice& device, std::uint32_t coordinate) = nullptr;
};

// Per-channel gains of a colour sensor: what a camera accepts.
constexpr float kBalanceMin = 0.25f, kBalanceMax = 4.0f;
// The smallest share of a GigE link a camera may be given. It bounds the time a frame's transfer takes:
// the X2 Pro's 204 MB frame in 16 s at most, not 52 years at SetBandwidth(1e-9).
constexpr double kMinBandwidth = 0.1;

// A camera's matrix row by row into `matrix9` and its k1, k2, p1, p2, k3 into `distortion5`.
void camera_intrinsics(const CameraModel& camera, float* matrix9, float* distortion5);

class CameraCore {
public:
    // `kind` is "X1" or "X2"; `camera` a camera that `device` has; `frames` those of the kind's custom
    // transformation.
    CameraCore(const char* kind, std::shared_ptr<const VirtualDevice> device, Zemb::CameraID camera,
               TransformFrames frames);
    ~CameraCore();
    CameraCore(const CameraCore&) = delete;
    CameraCore& operator=(const CameraCore&) = delete;

    std::mutex mutex;
    const std::string kind;
    const std::shared_ptr<const VirtualDevice> device;
    const Zemb::CameraID camera_id;
    const CameraModel& sensor;
    const std::shared_ptr<DeviceHardware> hardware;
    Frame frame;
    std::unique_ptr<CaptureBuffers> buffers;  // made by the first capture
    bool captured = false;                     // the frame holds a 3-D capture
    MeasurementRecord measurement;             // of that capture
    std::size_t replayed = 0;                  // frames served, when the device replays a recording

    // --- life cycle -----------------------------------------------------------------------------------
    // Connects: fails with Error_Disconnected when the device is unplugged and Error_Busy when another
    // camera holds it open. The frame is allocated at the first open and kept until the camera goes.
    bool open(const char* op);
    bool is_open();
    void close();
    bool physically_connected();
    // True when open and connected; otherwise false with Error_NotOpen or Error_Disconnected for `op`.
    bool require_open(const char* op);

    // --- captures -------------------------------------------------------------------------------------
    // Everything a capture checks before it starts: open, connected, the cover open (on a device that has
    // one), the projector not overheated, no injected failure.
    bool ready_to_capture(const char* op);
    // Books a capture on the device: heat from `light` (see ThermalModel::add_capture) and the time a real
    // camera needs, `seconds`, which the capture then takes when real timing is on (`started` is the
    // device clock when the capture began).
    void finish_capture(double light, double seconds, double started);
    // The device's pose in the world now, drifted by its heat.
    Eigen::Matrix4d device_pose();
    // Its heat above the room now, which moves its true optics.
    double device_heat();
    // Seconds to move `bytes` over the device's link at the set bandwidth.
    double transfer_seconds(double bytes) const;

    // --- information ----------------------------------------------------------------------------------
    void resolution(Zemb::Size& size) const { size = Zemb::Size(sensor.width, sensor.height); }
    void intrinsics(float* matrix9, float* distortion5) const { camera_intrinsics(sensor, matrix9, distortion5); }
    bool camera_temperature(const char* op, Zemb::CameraTempSelector part, float& celsius);
    float projector_temperature();

    // --- settings beyond the capture options (camera_settings.cpp; the bandwidth with the link) -------
    bool set_balance(const char* op, Zemb::BalanceSelector channel, float ratio);
    bool balance(const char* op, Zemb::BalanceSelector channel, float* ratio);
    bool balance_range(const char* op, Zemb::BalanceSelector channel, float* low, float* high);
    const std::array<float, 3>& balance_ratios() const { return balance_; }
    void set_balance_ratios(const std::array<float, 3>& ratios) { balance_ = ratios; }
    bool set_bandwidth(const char* op, float fraction);
    // The one check of a bandwidth, whether from SetBandwidth or a settings file: Error_None, or the code
    // and the fault. A USB device takes no share but its whole link (1).
    std::pair<Zemb::ErrorCode, std::string> bandwidth_fault(double fraction) const;
    bool set_transform(const char* op, const CustomTransform& transform);
    const CustomTransform& transform() const { return transform_; }

    // --- regions of interest (cameras/core/roi_rules.h) -----------------------------------------------
    bool check_roi(const char* op, const Zemb::ROI& roi) const;

    // --- protective cover (camera_hardware.cpp, as the temperatures) ---------------------------------
    // Starts the movement; with `wait`, returns when it is done.
    bool move_cover(const char* op, bool to_open, bool wait);
    bool reset_cover(const char* op);
    bool cover_status(const char* op, Zemb::ProtectiveCoverStatus& status);

    // --- files (cameras/options/option_files.cpp) ----------------------------------------------------
    // Capture options kept on the device (one file per serial number and camera kind in the state
    // directory), lasting across processes.
    bool save_device_options(const char* op, const OptionTable& table, const void* record);
    bool load_device_options(const char* op, const OptionTable& table, void* record, std::size_t size);
    // The whole configuration as a settings file naming the device model; loading is all or nothing.
    bool save_settings(const char* op, const char* path, const OptionTable& table, const void* record);
    bool load_settings(const char* op, const char* path, const OptionTable& table, void* record, std::size_t size);
    // Range check of a capture option record, including its region; false with Error_InvalidArgument.
    bool check_options(const char* op, const OptionTable& table, const void* record) const;

private:
    bool connected_locked() const;  // hardware->mutex held
    std::string transform_fault(const CustomTransform& transform) const;

    const TransformFrames frames_;
    bool open_ = false;
    unsigned connection_ = 0;  // the device's connection this camera opened in
    std::array<float, 3> balance_{1.0f, 1.0f, 1.0f};
    float bandwidth_ = 1.0f;
    CustomTransform transform_;
};

// Name of a camera of a device in messages: "left camera", "right camera", "extra camera".
const char* camera_name(Zemb::CameraID camera);



}  // namespace zemb
