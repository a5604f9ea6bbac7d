/*
 * Keeps one camera's claim on a device, the checks before each capture and the settings beyond the
 * capture options. Cores of the same device meet in the shared `hardware` state, which is read and
 * written under its mutex; balance, bandwidth and transform belong to the core and are set without
 * that lock. A capture follows the order open, ready_to_capture, finish_capture, and the heat the
 * last one adds counts in later checks, poses and temperatures. Methods that take `op` and can
 * fail return false with the error set under that name.
 */
#include "cameras/camera_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cameras/capture_pipeline.h"
#include "cameras/device_clock.h"
#include "cameras/roi_rules.h"
#include "core/errors.h"
#include "core/quoted.h"

namespace zemb {
namespace {

constexpr double kGigEBytesPerSecond = 125e6;  // one gigabit link
constexpr double kUsbBytesPerSecond = 400e6;   // USB 3.0 in practice

// The buffer cuts the text at 31 characters. With "%g" a fraction reads 0.5, where std::to_string
// would give 0.500000.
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

// The device must have the camera asked for, since the pointer to it is dereferenced here.
// `sensor` and `hardware` are initialised from the member `device`, not from the moved-from
// argument, so `device` has to stay declared before them in the class.
CameraCore::CameraCore(const char* kind_name, std::shared_ptr<const VirtualDevice> described, Zemb::CameraID camera,
                       std::uint32_t coordinates)
    : kind(kind_name),
      device(std::move(described)),
      camera_id(camera),
      sensor(*device->camera(camera)),
      hardware(hardware_of(*device)),
      coordinates_(coordinates) {}

// Without this the device would keep the address of a dead core as its holder and refuse every
// other core as busy.
CameraCore::~CameraCore() { close(); }

// --- life cycle ---------------------------------------------------------------------------------------

bool CameraCore::connected_locked() const { return hardware->connected && hardware->connection == connection_; }

// Claims the device for this core. A core that is open on the present connection returns at once;
// after a replug `connection_` no longer matches, so the same core runs through the claim again
// and records the new connection.
bool CameraCore::open(const char* op) {
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        if (!hardware->connected)
            return fail(Zemb::Error_Disconnected, op, "device " + quoted_text(device->serial_number) + " is unplugged");
        if (open_ && connected_locked()) {
            succeed();
            return true;
        }
        // Holders are compared by address, so the core that already has the device passes, which
        // lets it open again after a replug without a close first.
        if (hardware->holder_id && hardware->holder_id != this)
            return fail(Zemb::Error_Busy, op,
                        "device " + quoted_text(device->serial_number) + " is held open by " + hardware->holder);
        // Allocated before the claim is written: if it fails, the holder, `connection_` and
        // `open_` are as they were, and the device isn't left claimed by a core that did not open.
        if (!frame.allocate(op, sensor)) return false;
        // Worded to end the Busy message another core gets: "... is held open by another X2 camera
        // on its left camera; close or destroy that camera first".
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

// Only the holder gives up the claim, so closing a core whose open was refused as busy leaves the
// device with the core that has it. A second close changes nothing.
void CameraCore::close() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    if (hardware->holder_id == this) {
        hardware->holder_id = nullptr;
        hardware->holder.clear();
    }
    open_ = false;
}

// Tells about the device alone, whoever has it open; is_open also asks for this core's claim on
// the present connection.
bool CameraCore::physically_connected() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return hardware->connected;
}

// `open_` stays set when the device is unplugged, which lets the error tell apart a camera that is
// not open, one unplugged now and one replugged since. The lock ends on return, so the answer
// holds for the moment of the check.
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
    // Must come before the lock below: require_open takes the same std::mutex, and locking it
    // twice in one thread would deadlock.
    if (!require_open(op)) return false;
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // One clock reading serves the cover, the temperature and the wait, so all three are judged at
    // the same instant.
    const double now = device_now();
    if (device->protective_cover) {
        const Zemb::ProtectiveCoverStatus status = hardware->cover.status(now);
        // A cover still opening counts as not open, so a capture straight after move_cover without
        // `wait` can be refused here.
        if (status != Zemb::ProtectiveCoverStatus_Open)
            return fail(Zemb::Error_CaptureFailed, op,
                        std::string("the protective cover is ") +
                            (status == Zemb::ProtectiveCoverStatus_Opening   ? "still opening"
                             : status == Zemb::ProtectiveCoverStatus_Closing ? "closing"
                                                                             : "closed") +
                            "; open it before capturing");
    }
    const double projector = hardware->thermal.projector_celsius(now);
    // A projector exactly at the limit may still capture. The wait in the message is rounded up,
    // 2.1 s reading as 3 s, so that it is not understated.
    if (projector > kProjectorLimitCelsius) {
        const double wait = hardware->thermal.seconds_until_projector_at(kProjectorLimitCelsius, now);
        return fail(Zemb::Error_Overheated, op,
                    "the projector is at " + number_text(projector) + " degrees C, above its limit of " +
                        number_text(kProjectorLimitCelsius) + "; the device captures again when it has cooled, in " +
                        std::to_string(long(std::ceil(wait))) + " s");
    }
    // Used up only by attempts that get this far; one refused for the cover or the heat leaves the
    // count alone. With a count of 2, the next two attempts to arrive here fail and the third
    // passes.
    if (hardware->failing_captures > 0) {
        --hardware->failing_captures;
        return fail(Zemb::Error_CaptureFailed, op, "the device reported a failed capture (lost pattern frames)");
    }
    return true;
}

// The lock covers only the bookkeeping and ends before let_capture_time_pass, so other threads can
// read the device's state however long that call takes.
void CameraCore::finish_capture(double light, double seconds, double started) {
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        hardware->thermal.add_capture(light, device_now());
        hardware->last_capture_seconds = seconds;
    }
    let_capture_time_pass(started, seconds);
}

Eigen::Matrix4d CameraCore::device_pose() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // Multiplying on the right applies the drift in the device's own frame, so it turns with the
    // device however that is mounted in the world.
    return device->pose_in_world * ThermalModel::drift(hardware->thermal.heat(device_now()));
}

double CameraCore::device_heat() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return hardware->thermal.heat(device_now());
}

// Any port other than USB counts as GigE, and only there does `bandwidth_` matter: 50e6 bytes at
// 0.5 take 50e6 / 62.5e6 = 0.8 s, against 0.125 s over USB.
double CameraCore::transfer_seconds(double bytes) const {
    if (device->port_type == Zemb::PortType_USB) return bytes / kUsbBytesPerSecond;
    return bytes / (kGigEBytesPerSecond * bandwidth_);
}

// --- information --------------------------------------------------------------------------------------

void camera_intrinsics(const CameraModel& camera, float* matrix9, float* distortion5) {
    const Eigen::Matrix3d k = camera.camera_matrix();
    // Written row by row, so k(0, 2) lands at index 2 and k(1, 2) at index 5. Eigen stores
    // matrices by column unless told otherwise, so copying its memory as it lies would transpose
    // the result.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) matrix9[3 * r + c] = static_cast<float>(k(r, c));
    for (int i = 0; i < 5; ++i) distortion5[i] = static_cast<float>(camera.distortion[i]);
}

// The thermal model answers NaN for a selector it does not know, which becomes the error here;
// `celsius` is written only on success. The camera need not be open.
bool CameraCore::camera_temperature(const char* op, Zemb::CameraTempSelector part, float& celsius) {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    const double reading = hardware->thermal.part_celsius(part, device_now());
    if (std::isnan(reading))
        return fail(Zemb::Error_InvalidArgument, op, "unknown temperature selector " + std::to_string(unsigned(part)));
    celsius = static_cast<float>(reading);
    return true;
}

float CameraCore::projector_temperature() {
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return static_cast<float>(hardware->thermal.projector_celsius(device_now()));
}

// --- settings beyond the capture options --------------------------------------------------------------

namespace {

// The balance channel's index, or -1 with the error set: a mono sensor has no channels.
int balance_channel(const char* op, const CameraCore& camera, Zemb::BalanceSelector channel) {
    if (!camera.sensor.color) {
        fail(Zemb::Error_NotSupported, op,
             std::string("the ") + camera_name(camera.camera_id) + " of " + quoted_text(camera.device->name) +
                 " is a mono sensor: it has no colour balance");
        return -1;
    }
    if (channel < Zemb::BalanceSelector_Red || channel > Zemb::BalanceSelector_Blue) {
        fail(Zemb::Error_InvalidArgument, op,
             "balance selector " + std::to_string(unsigned(channel)) + " is not Red (1), Green (2) or Blue (3)");
        return -1;
    }
    // Relies on the selectors being consecutive from Red (1): Blue (3) becomes index 2 of
    // `balance_`.
    return int(channel) - 1;
}

}  // namespace

bool CameraCore::set_balance(const char* op, Zemb::BalanceSelector channel, float ratio) {
    const int c = balance_channel(op, *this, channel);
    if (c < 0) return false;
    // Phrased as "not inside" so that NaN is refused too: every comparison with NaN is false, and
    // a test for below or above would let it through.
    if (!(ratio >= kBalanceMin && ratio <= kBalanceMax))
        return fail(Zemb::Error_InvalidArgument, op,
                    "balance ratio " + std::to_string(ratio) + " is outside " + std::to_string(kBalanceMin) + " to " +
                        std::to_string(kBalanceMax));
    balance_[c] = ratio;
    return true;
}

bool CameraCore::balance(const char* op, Zemb::BalanceSelector channel, float* ratio) {
    // The channel is judged before the pointer, so a mono sensor reports NotSupported even when no
    // place for the ratio was given.
    const int c = balance_channel(op, *this, channel);
    if (c < 0) return false;
    if (!ratio) return fail(Zemb::Error_InvalidArgument, op, "no place given for the ratio");
    *ratio = balance_[c];
    return true;
}

bool CameraCore::balance_range(const char* op, Zemb::BalanceSelector channel, float* low, float* high) {
    // The index is needed only as a check: all three channels share one range. Neither value is
    // written unless both places are given.
    if (balance_channel(op, *this, channel) < 0) return false;
    if (!low || !high) return fail(Zemb::Error_InvalidArgument, op, "no place given for the range");
    *low = kBalanceMin;
    *high = kBalanceMax;
    return true;
}

// Returns the fault as a value and leaves the library's error alone; set_bandwidth adds the
// operation's name.
std::pair<Zemb::ErrorCode, std::string> CameraCore::bandwidth_fault(double fraction) const {
    if (device->port_type == Zemb::PortType_USB) {
        // Exact equality works for a caller's float, since 1 widens to double without rounding.
        // Anything else, 0.999 included, is refused on USB.
        if (fraction == 1.0) return {Zemb::Error_None, ""};
        return {Zemb::Error_NotSupported, "device " + quoted_text(device->serial_number) +
                                              " is on USB, which has no bandwidth budget to share; the setting is for "
                                              "GigE links (a USB device uses its whole link, 1)"};
    }
    // The negated form refuses NaN as well.
    if (!(fraction >= kMinBandwidth && fraction <= 1.0))
        return {Zemb::Error_InvalidArgument,
                "bandwidth " + number_text(fraction, "%g") + " is outside " + number_text(kMinBandwidth, "%g") +
                    " to 1: it is the fraction of the GigE link the camera may use"};
    return {Zemb::Error_None, ""};
}

bool CameraCore::set_bandwidth(const char* op, float fraction) {
    const auto [code, fault] = bandwidth_fault(fraction);
    if (code != Zemb::Error_None) return fail(code, op, fault);
    bandwidth_ = fraction;
    return true;
}

// An empty string means the transform is acceptable for this camera. `coordinates_` is a count, so
// with 5 the valid choices are 0 to 4.
std::string CameraCore::transform_fault(const CustomTransform& transform) const {
    if (transform.coordinate >= coordinates_)
        return "coordinate_select " + std::to_string(transform.coordinate) + " is outside 0 to " +
               std::to_string(coordinates_ - 1);
    // An X2's CoordinateSelect_CameraExtra (4) is the frame of an extra camera, which not every device has.
    if (kind == "X2" && transform.coordinate == 4 && !device->extra)
        return "coordinate_select 4 (CameraExtra) names the extra camera, which " + quoted_text(device->name) +
               " does not have";
    // Checked before the last row, where a NaN would otherwise be reported as a wrong row, since
    // NaN != 0 holds.
    for (double v : transform.matrix)
        if (!std::isfinite(v)) return "the matrix holds a value that is not finite";
    // The matrix is read row by row, with the translation at 3, 7 and 11. One stored by column has
    // its translation at 12 to 14 and is refused here unless that is zero.
    const double* m = transform.matrix.data();
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1) return "the matrix's last row is not 0 0 0 1";
    return "";
}

bool CameraCore::set_transform(const char* op, const CustomTransform& transform) {
    const std::string fault = transform_fault(transform);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "custom transformation: " + fault);
    // Reached only by a transform that passed, so a refused one leaves the earlier setting in
    // force.
    transform_ = transform;
    return true;
}

// --- regions of interest ------------------------------------------------------------------------------

bool CameraCore::check_roi(const char* op, const Zemb::ROI& roi) const {
    // Judged against this camera's own sensor size, so a region accepted for one camera may be
    // refused for another.
    const std::string fault = roi_fault(roi, sensor.width, sensor.height);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "region of interest: " + fault);
    return true;
}

bool CameraCore::check_options(const char* op, const OptionTable& table, const void* record) const {
    // The qualifier is needed: inside this method the plain name finds the member, which hides the
    // free function.
    const std::string fault = zemb::check_options(table, record);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "capture option " + fault);
    // The region has its own check because its limits depend on the sensor, which the option table
    // is not given.
    const std::string region = roi_fault(region_of(table, record), sensor.width, sensor.height);
    if (!region.empty()) return fail(Zemb::Error_InvalidArgument, op, "capture option roi: " + region);
    return true;
}

// --- protective cover ---------------------------------------------------------------------------------

namespace {

// Sets the error itself, so callers only pass on the false.
bool has_cover(const char* op, const VirtualDevice& device) {
    if (device.protective_cover) return true;
    return fail(Zemb::Error_NotSupported, op, quoted_text(device.name) + " has no protective cover");
}

}  // namespace

bool CameraCore::move_cover(const char* op, bool to_open, bool wait) {
    // An unopened camera is reported as such before the question of a cover comes up.
    if (!require_open(op) || !has_cover(op, *device)) return false;
    double arrives;
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        const double now = device_now();
        arrives = to_open ? hardware->cover.open(now) : hardware->cover.close(now);
    }
    // Waits after the lock has ended, so that other threads can ask for the cover's status while
    // it moves. Without `wait` the call returns at once, perhaps before the cover arrives.
    if (wait) wait_for_device_clock(arrives);
    return true;
}

bool CameraCore::reset_cover(const char* op) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    double arrives;
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        arrives = hardware->cover.reset(device_now());
    }
    // Unlike move_cover, a reset offers no choice: it returns once the device clock has reached
    // the arrival time.
    wait_for_device_clock(arrives);
    return true;
}

bool CameraCore::cover_status(const char* op, Zemb::ProtectiveCoverStatus& status) {
    if (!require_open(op) || !has_cover(op, *device)) return false;
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // The status is asked for at the present device time, so it can change between two calls with
    // no command in between.
    status = hardware->cover.status(device_now());
    return true;
}

}  // namespace zemb
