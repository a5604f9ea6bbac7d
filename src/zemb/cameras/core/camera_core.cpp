/*
 * Ties one camera object to a device whose hardware state other camera objects may share, and
 * decides when that camera may capture. Opening records this object as the device's holder and
 * notes the connection number. Later checks compare that number, so an unplugged and replugged
 * device counts as lost until the camera is opened again. A capture passes ready_to_capture first
 * and is booked with finish_capture afterwards, which feeds the heat that later limits, poses and
 * optics are computed from. The methods that touch the shared state take the hardware mutex
 * themselves, so none may be called with it already held.
 */
#include "cameras/core/camera_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cameras/capture/pipeline.h"
#include "cameras/hardware/device_clock.h"
#include "core/errors.h"
#include "core/quoted.h"

namespace zemb {
namespace {

// One gigabit is 1e9 bits, divided by 8; at a bandwidth share of 0.5, 100 MB takes 1.6 s.
constexpr double kGigEBytesPerSecond = 125e6;  // one gigabit link
constexpr double kUsbBytesPerSecond = 400e6;   // USB 3.0 in practice

// The format must consume exactly one double; text beyond 31 characters is cut off.
std::string number_text(double value, const char* format = "%.1f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

const char* camera_name(Zemb::CameraID camera) {
    switch (camera) {
        case Zemb::CameraID_Left: return "left camera";
        case Zemb::CameraID_Right: return "right camera";
        case Zemb::CameraID_Extra: return "extra camera";
        default: return "camera";
    }
}

// The initialisers rely on the members' declaration order: device is set before sensor and
// hardware read it. The sensor reference points into the device description, which the shared
// pointer keeps alive. The camera must exist on the device, as its pointer is dereferenced
// unchecked.
CameraCore::CameraCore(const char* kind_name, std::shared_ptr<const VirtualDevice> described, Zemb::CameraID camera,
                       TransformFrames frames)
    : kind(kind_name),
      device(std::move(described)),
      camera_id(camera),
      sensor(*device->camera(camera)),
      hardware(hardware_of(*device)),
      frames_(frames) {}

CameraCore::~CameraCore() { close(); }

// --- life cycle ---------------------------------------------------------------------------------------

bool CameraCore::connected_locked() const { return hardware->connected && hardware->connection == connection_; }

bool CameraCore::open(const char* op) {
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        if (!hardware->connected)
            return fail(Zemb::Error_Disconnected, op, "device " + quoted_text(device->serial_number) + " is unplugged");
        // A camera whose connection number is stale falls through here and takes a fresh one
        // below; still being the recorded holder, it is not refused as busy.
        if (open_ && connected_locked()) {
            succeed();
            return true;
        }
        if (hardware->holder_id && hardware->holder_id != this)
            return fail(Zemb::Error_Busy, op,
                        "device " + quoted_text(device->serial_number) + " is held open by " + hardware->holder);
        // Allocating before the holder is recorded means that a failure here does not claim the
        // device.
        if (!frame.allocate(op, sensor)) return false;
        // Worded for the next camera that is refused, whose error message appends this text after
        // "is held open by".
        hardware->holder = "another " + kind + " camera on its " + camera_name(camera_id) +
                           "; close or destroy that camera first";
        hardware->holder_id = this;
        connection_ = hardware->connection;
        open_ = true;
    }
    succeed();
    return true;
}

bool CameraCore::is_open() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return open_ && connected_locked();
}

void CameraCore::close() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // Only the holder clears the claim, so closing twice, or destroying a camera that never
    // opened, leaves another camera's hold intact.
    if (hardware->holder_id == this) {
        hardware->holder_id = nullptr;
        hardware->holder.clear();
    }
    open_ = false;
}

bool CameraCore::physically_connected() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return hardware->connected;
}

bool CameraCore::require_open(const char* op) {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    if (!open_) return fail(Zemb::Error_NotOpen, op, "camera is not open");
    if (!connected_locked())
        return fail(Zemb::Error_Disconnected, op,
                    "device " + quoted_text(device->serial_number) +
                        (hardware->connected ? " was unplugged since the camera opened; open it again"
                                             : " is unplugged"));
    return true;
}

// --- captures -----------------------------------------------------------------------------------------

bool CameraCore::ready_to_capture(const char* op) {
    // Runs before the lock below because require_open locks the same non-recursive mutex; the
    // other order would deadlock.
    if (!require_open(op)) return false;
    std::lock_guard<std::mutex> lock(hardware->mutex);
    const double now = device_now();
    if (device->protective_cover) {
        const Zemb::ProtectiveCoverStatus status = hardware->cover.status(now);
        if (status != Zemb::ProtectiveCoverStatus_Open)
            return fail(Zemb::Error_CaptureFailed, op,
                        std::string("the protective cover is ") +
                            (status == Zemb::ProtectiveCoverStatus_Opening   ? "still opening"
                             : status == Zemb::ProtectiveCoverStatus_Closing ? "closing"
                                                                             : "closed") +
                            "; open it before capturing");
    }
    const double projector = hardware->thermal.projector_celsius(now);
    if (projector > kProjectorLimitCelsius) {
        // The wait is rounded up when printed, so 12.2 s reads as 13 s and the caller is not told
        // to return too early.
        const double wait = hardware->thermal.seconds_until_projector_at(kProjectorLimitCelsius, now);
        return fail(Zemb::Error_Overheated, op,
                    "the projector is at " + number_text(projector) + " degrees C, above its limit of " +
                        number_text(kProjectorLimitCelsius) + "; the device captures again when it has cooled, in " +
                        std::to_string(long(std::ceil(wait))) + " s");
    }
    // Checked last, so a capture refused for another reason does not use up an injected failure.
    // With a count of 2, the next two captures that pass the other checks fail and the third goes
    // ahead.
    if (hardware->failing_captures > 0) {
        --hardware->failing_captures;
        return fail(Zemb::Error_CaptureFailed, op, "the device reported a failed capture (lost pattern frames)");
    }
    return true;
}

void CameraCore::finish_capture(double light, double seconds, double started) {
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        hardware->thermal.add_capture(light, device_now());
        hardware->last_capture_seconds = seconds;
    }
    // The mutex is free during this wait, so other threads can still query the device; the end
    // time is therefore stamped under a second lock, once the wait is over.
    let_capture_time_pass(started, seconds);
    std::lock_guard<std::mutex> lock(hardware->mutex);
    hardware->last_capture_end = device_now();
}

Eigen::Matrix4d CameraCore::device_pose() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // The drift multiplies from the right, so it acts in the device's own axes rather than the
    // world's.
    return placed_pose(device, *hardware) * ThermalModel::drift(hardware->thermal.heat(device_now()));
}

double CameraCore::device_heat() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return hardware->thermal.heat(device_now());
}

double CameraCore::transfer_seconds(double bytes) const {
    if (device->port_type == Zemb::PortType_USB) return bytes / kUsbBytesPerSecond;
    // The divisor cannot be zero: the share starts at 1 and set_bandwidth refuses anything below
    // kMinBandwidth.
    return bytes / (kGigEBytesPerSecond * bandwidth_);
}

// --- information --------------------------------------------------------------------------------------

void camera_intrinsics(const CameraModel& camera, float* matrix9, float* distortion5) {
    const Eigen::Matrix3d k = camera.camera_matrix();
    // Copied by index because Eigen stores matrices column by column by default, and a plain
    // memory copy would transpose the result.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) matrix9[3 * r + c] = static_cast<float>(k(r, c));
    for (int i = 0; i < 5; ++i) distortion5[i] = static_cast<float>(camera.distortion[i]);
}

// --- the link -----------------------------------------------------------------------------------------

std::pair<Zemb::ErrorCode, std::string> CameraCore::bandwidth_fault(double fraction) const {
    if (device->port_type == Zemb::PortType_USB) {
        if (fraction == 1.0) return {Zemb::Error_None, ""};
        return {Zemb::Error_NotSupported, "device " + quoted_text(device->serial_number) +
                                              " is on USB, which has no bandwidth budget to share; the setting is for "
                                              "GigE links (a USB device uses its whole link, 1)"};
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(fraction >= kMinBandwidth && fraction <= 1.0))
        return {Zemb::Error_InvalidArgument,
                "bandwidth " + number_text(fraction, "%g") + " is outside " + number_text(kMinBandwidth, "%g") +
                    " to 1: it is the fraction of the GigE link the camera may use"};
    return {Zemb::Error_None, ""};
}

bool CameraCore::set_bandwidth(const char* op, float fraction) {
    // The float widens to double here; 0.1f becomes slightly more than 0.1, so the lowest
    // permitted share still passes.
    const auto [code, fault] = bandwidth_fault(fraction);
    if (code != Zemb::Error_None) return fail(code, op, fault);
    bandwidth_ = fraction;
    return true;
}

}  // namespace zemb
