// The virtual interface of the cameras (zemb/virtual/cameras.h).
#include "zemb/virtual/cameras.h"

#include <cmath>
#include <cstring>

#include "cameras/hardware/device_clock.h"
#include "cameras/hardware/device_hardware.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "core/rigid.h"
#include "system/catalogue.h"
#include "system/true_optics.h"
#include "zemb/system.h"

namespace {

using zemb::DeviceHardware;

// The catalogue's description of the device with this serial number; null with the error set for `op`.
// A device's hardware lives as long as the process, so it is reachable before SystemInit: the catalogue
// SystemInit would use is loaded here when none is yet, rather than calling a listed device unknown.
std::shared_ptr<const zemb::VirtualDevice> described(const char* op, const char* serial_number) {
    // Tested before the comparison below, since comparing a string with a null pointer is
    // undefined.
    if (!serial_number) {
        zemb::fail(Zemb::Error_InvalidArgument, op, "serial number is null");
        return nullptr;
    }
    if (!zemb::ensure_catalogue(op)) return nullptr;
    // The local pointer keeps this catalogue alive during the search, even if another one becomes
    // current. The description is returned as a shared pointer of its own, so it outlives the
    // catalogue if need be.
    if (std::shared_ptr<const zemb::Catalogue> catalogue = zemb::current_catalogue())
        for (const auto& device : *catalogue)
            if (device->description->serial_number == serial_number) return device->description;
    zemb::fail(Zemb::Error_NotFound, op, "no device has serial number " + zemb::quoted_text(serial_number));
    return nullptr;
}

// The hardware of that device; null with the error set for `op`.
std::shared_ptr<DeviceHardware> device_named(const char* op, const char* serial_number) {
    // A null description passes straight through, leaving the error that described() set for the
    // caller to return.
    const auto device = described(op, serial_number);
    return device ? zemb::hardware_of(*device) : nullptr;
}

// The success ending of the exported functions: clears the last error and returns 0, so the return
// value and GetLastError() agree.
int done() {
    zemb::succeed();
    return 0;
}

// Writes row by row: m(1, 2) lands in out[5]. Eigen stores matrices by column unless told
// otherwise, so copying its memory directly would give the transpose.
void write_matrix(const Eigen::Matrix3d& m, double* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m(r, c);
}

// Row by row as well, which puts the translation in out[3], out[7] and out[11].
void write_pose(const Eigen::Matrix4d& m, double* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m(r, c);
}

// The true optics of the device with this serial number at its present heat; false with the error set.
bool optics_now(const char* op, const char* serial_number, zemb::VirtualDevice& out) {
    auto hardware = device_named(op, serial_number);
    if (!hardware) return false;
    double heat;
    {
        // The heat changes with device time, so it is read once, under the hardware's lock. The
        // lock is released before the optics are worked out, since they need just this number and
        // the fixed description.
        std::lock_guard<std::mutex> lock(hardware->mutex);
        heat = hardware->thermal.heat(zemb::device_now());
    }
    for (const auto& device : *zemb::current_catalogue())
        if (device->description->serial_number == serial_number) out = zemb::true_optics(*device->description, heat);
    return true;
}

// Sets the error and returns the same code, so an argument check can end its function in one
// statement.
int refused(const char* op, const char* cause) {
    zemb::fail(Zemb::Error_InvalidArgument, op, cause);
    return Zemb::Error_InvalidArgument;
}

}  // namespace

extern "C" {

// The hardware is found by serial number, so this acts on the device itself and needs no camera
// handle.
int zemb_virtual_set_connected(const char* serial_number, int connected) {
    auto hardware = device_named("zemb_virtual_set_connected", serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // Only the change from connected to disconnected ends connections. Unplugging twice raises the
    // connection number once, and plugging in again does not raise it.
    if (hardware->connected && !connected) {
        ++hardware->connection;  // every open camera loses its connection
        // Clearing the holder frees the device, so it is not still marked as held once it is
        // plugged in again.
        hardware->holder_id = nullptr;
        hardware->holder.clear();
    }
    hardware->connected = connected != 0;
    return done();
}

// Replaces the number of captures still to fail instead of adding to it: 3 followed by 1 leaves 1,
// and 0 cancels what is pending. The count is checked before the device is looked up.
int zemb_virtual_fail_captures(const char* serial_number, int count) {
    const char* op = "zemb_virtual_fail_captures";
    if (count < 0) return refused(op, "count is negative");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    hardware->failing_captures = count;
    return done();
}

int zemb_virtual_add_heat(const char* serial_number, double celsius) {
    const char* op = "zemb_virtual_add_heat";
    // The isfinite test is needed for NaN, because fabs(NaN) > 1000 is false and would let it
    // through. Negative values down to -1000 are accepted and cool the device.
    if (!std::isfinite(celsius) || std::fabs(celsius) > 1000) return refused(op, "degrees outside -1000 to 1000");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // The present device time goes in with the amount, because the heat is a function of time and
    // later readings are taken from this moment.
    hardware->thermal.add_heat(celsius, zemb::device_now());
    return done();
}

// Gives the heat at the present device time, so two calls can differ without any heat being added
// between them.
int zemb_virtual_device_heat(const char* serial_number, double* celsius) {
    const char* op = "zemb_virtual_device_heat";
    if (!celsius) return refused(op, "no place given for the heat");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    *celsius = hardware->thermal.heat(zemb::device_now());
    return done();
}

// Gives the pose the device really has now: where it was placed, plus the drift its heat causes.
int zemb_virtual_device_pose(const char* serial_number, double pose_out[16]) {
    const char* op = "zemb_virtual_device_pose";
    if (!pose_out) return refused(op, "no place given for the pose");
    const auto device = described(op, serial_number);
    if (!device) return Zemb::GetLastError();
    const auto hardware = zemb::hardware_of(*device);
    Eigen::Matrix4d pose;
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        // The drift stands on the right, so it acts in the device's own frame before the placement
        // moves the result. Placement and heat are read under one lock, so they belong to the same
        // moment.
        pose = zemb::placed_pose(device, *hardware) * zemb::ThermalModel::drift(hardware->thermal.heat(zemb::device_now()));
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pose_out[4 * r + c] = pose(r, c);
    return done();
}

// Moves the device, or undoes the move when pose is null. The matrix is read row by row, the
// layout zemb_virtual_device_pose writes.
int zemb_virtual_set_device_pose(const char* serial_number, const double pose[16]) {
    const char* op = "zemb_virtual_set_device_pose";
    Eigen::Matrix4d moved = Eigen::Matrix4d::Identity();
    if (pose) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) moved(r, c) = pose[4 * r + c];
        // Checked before the lookup and the lock, so a scaled, mirrored or sheared matrix is
        // refused without touching the device.
        if (!zemb::is_rigid(moved)) return refused(op, "the pose is not a rigid transform (rotation not orthonormal "
                                                       "with determinant +1, or last row not 0 0 0 1)");
    }
    const auto device = described(op, serial_number);
    if (!device) return Zemb::GetLastError();
    const auto hardware = zemb::hardware_of(*device);
    std::lock_guard<std::mutex> lock(hardware->mutex);
    if (pose) {
        // The move is stored with the description it was made for. Undoing it drops that link and
        // leaves moved_pose as it was.
        hardware->moved_for = device;
        hardware->moved_pose = moved;
    } else {
        hardware->moved_for.reset();
    }
    return done();
}

// Refuses a null pointer first, and writes *seconds only when a capture has ended.
int zemb_virtual_last_capture_time(const char* serial_number, double* seconds) {
    const char* op = "zemb_virtual_last_capture_time";
    if (!seconds) return refused(op, "no place given for the time");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // NaN marks a device that has not captured. It must be tested with isnan, since NaN compares
    // unequal even to itself.
    if (std::isnan(hardware->last_capture_end)) {
        zemb::fail(Zemb::Error_NoData, op, "the device has not captured yet");
        return Zemb::Error_NoData;
    }
    *seconds = hardware->last_capture_end;
    return done();
}

int zemb_virtual_advance_clock(double seconds) {
    // Written as a negated range so that NaN is refused too: both comparisons are false for it.
    // Negative values are out, so the clock cannot be moved back; 0 is accepted.
    if (!(seconds >= 0 && seconds <= 1e6)) return refused("zemb_virtual_advance_clock", "seconds outside 0 to 1e6");
    zemb::advance_device_clock(seconds);
    return done();
}

// Applies to all devices at once, so it takes no serial number and no hardware lock.
int zemb_virtual_set_real_timing(int enabled) {
    zemb::set_real_timing(enabled != 0);
    return done();
}

// Returns the stored length of the last capture, whereas zemb_virtual_last_capture_time returns
// when it ended.
int zemb_virtual_last_capture_seconds(const char* serial_number, double* seconds) {
    const char* op = "zemb_virtual_last_capture_seconds";
    if (!seconds) return refused(op, "no place given for the seconds");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    *seconds = hardware->last_capture_seconds;
    return done();
}

}

// Gives the optics at the device's present heat, so the numbers can change as it warms.
int zemb_virtual_camera_optics(const char* serial_number, std::uint32_t camera, double matrix_out[9],
                               double distortion_out[5]) {
    const char* op = "zemb_virtual_camera_optics";
    if (!matrix_out || !distortion_out) return refused(op, "no place given for the optics");
    zemb::VirtualDevice optics;
    if (!optics_now(op, serial_number, optics)) return Zemb::GetLastError();
    // The model points into the local optics, so its values must be copied out before the function
    // returns. An id the device has no camera for gives null.
    const zemb::CameraModel* model = optics.camera(static_cast<Zemb::CameraID>(camera));
    if (!model) return refused(op, "the device has no such camera");
    write_matrix(model->camera_matrix(), matrix_out);
    // Copies as many values as the model holds, so that number must not exceed the five places of
    // distortion_out.
    std::copy(model->distortion.begin(), model->distortion.end(), distortion_out);
    return done();
}

int zemb_virtual_projector_optics(const char* serial_number, double matrix_out[9], double pose_out[16]) {
    const char* op = "zemb_virtual_projector_optics";
    if (!matrix_out || !pose_out) return refused(op, "no place given for the optics");
    zemb::VirtualDevice optics;
    if (!optics_now(op, serial_number, optics)) return Zemb::GetLastError();
    const zemb::ProjectorModel& p = optics.projector;
    Eigen::Matrix3d matrix;
    // Eigen's comma form fills by row: fx and cx in the first, fy and cy in the second, and zero
    // skew.
    matrix << p.fx, 0, p.cx, 0, p.fy, p.cy, 0, 0, 1;
    write_matrix(matrix, matrix_out);
    write_pose(p.pose_in_left, pose_out);
    return done();
}

// The right camera's pose in the left camera's frame, at the present heat.
int zemb_virtual_stereo_pose(const char* serial_number, double pose_out[16]) {
    const char* op = "zemb_virtual_stereo_pose";
    if (!pose_out) return refused(op, "no place given for the pose");
    zemb::VirtualDevice optics;
    if (!optics_now(op, serial_number, optics)) return Zemb::GetLastError();
    // A device with one camera has no stereo pose, so this is an argument error and pose_out is
    // not written.
    if (!optics.right) return refused(op, "the device has no right camera");
    write_pose(optics.right->pose_in_left, pose_out);
    return done();
}
