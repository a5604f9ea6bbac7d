// The virtual interface of the cameras (zemb/virtual/cameras.h).
#include "zemb/virtual/cameras.h"

#include <cmath>
#include <cstring>

#include "cameras/device_clock.h"
#include "cameras/device_hardware.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "system/catalogue.h"
#include "system/true_optics.h"
#include "zemb/system.h"

namespace {

using zemb::DeviceHardware;

// The hardware of the catalogue's device with this serial number; null with the error set for `op`.
std::shared_ptr<DeviceHardware> device_named(const char* op, const char* serial_number) {
    // Tested first because comparing a string with a null char pointer is undefined behaviour;
    // each entry point that takes a serial number relies on this test instead of making its own.
    if (!serial_number) {
        zemb::fail(Zemb::Error_InvalidArgument, op, "serial number is null");
        return nullptr;
    }
    // Held in a local shared pointer so the devices stay alive while the loop walks them, even if
    // another catalogue becomes current meanwhile.
    std::shared_ptr<const zemb::Catalogue> catalogue = zemb::current_catalogue();
    if (catalogue)
        for (const auto& device : *catalogue)
            if (device->description->serial_number == serial_number) return zemb::hardware_of(*device->description);
    // Reached both when there is no catalogue and when no device in it matches, so a caller gets
    // Error_NotFound in either case.
    zemb::fail(Zemb::Error_NotFound, op, "no device has serial number " + zemb::quoted_text(serial_number));
    return nullptr;
}

// The successful end of an entry point: clears the last error and returns 0, so the returned code
// and GetLastError() agree.
int done() {
    zemb::succeed();
    return 0;
}

// Writes row by row: m(1, 2) goes to out[5]. Copied by element because Eigen stores matrices by
// column unless told otherwise, and a plain memory copy would then come out transposed.
void write_matrix(const Eigen::Matrix3d& m, double* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m(r, c);
}

// Row by row like write_matrix, with rows of four: the translation m(0, 3), m(1, 3), m(2, 3) ends
// in out[3], out[7] and out[11].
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
        // The lock covers only the reading of the heat. The optics are worked out afterwards from
        // that copied number, so the device is not held up by the computation.
        std::lock_guard<std::mutex> lock(hardware->mutex);
        heat = hardware->thermal.heat(zemb::device_now());
    }
    for (const auto& device : *zemb::current_catalogue())
        if (device->description->serial_number == serial_number) out = zemb::true_optics(*device->description, heat);
    return true;
}

// Sets the error and returns the same code, so that an entry point can refuse an argument in one
// return statement.
int refused(const char* op, const char* cause) {
    zemb::fail(Zemb::Error_InvalidArgument, op, cause);
    return Zemb::Error_InvalidArgument;
}

}  // namespace

extern "C" {

int zemb_virtual_set_connected(const char* serial_number, int connected) {
    auto hardware = device_named("zemb_virtual_set_connected", serial_number);
    // device_named has already set the error; reading it back returns the right code for both of
    // its failures, a null serial number and an unknown one.
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // Only the step from connected to disconnected counts. A second call with 0 changes neither
    // the connection number nor the holder, and connecting again does not bring the old holder
    // back.
    if (hardware->connected && !connected) {
        ++hardware->connection;  // every open camera loses its connection
        hardware->holder_id = nullptr;
        hardware->holder.clear();
    }
    // Any non-zero value counts as connected.
    hardware->connected = connected != 0;
    return done();
}

int zemb_virtual_fail_captures(const char* serial_number, int count) {
    const char* op = "zemb_virtual_fail_captures";
    // Tested before the device is looked up, so a negative count with an unknown serial number
    // reports Error_InvalidArgument, not Error_NotFound.
    if (count < 0) return refused(op, "count is negative");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // Replaces the number still pending and does not add to it: a call with 3 followed by one with
    // 1 leaves 1, and 0 cancels the failures.
    hardware->failing_captures = count;
    return done();
}

int zemb_virtual_add_heat(const char* serial_number, double celsius) {
    const char* op = "zemb_virtual_add_heat";
    // The finite test is needed besides the range: NaN compares false with 1000 and would pass the
    // second test alone. Both -1000 and 1000 are accepted, and a negative amount takes heat away.
    if (!std::isfinite(celsius) || std::fabs(celsius) > 1000) return refused(op, "degrees outside -1000 to 1000");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    std::lock_guard<std::mutex> lock(hardware->mutex);
    // Dated by the device clock, the same clock that the readings of the heat use, so both sides
    // agree on how much time has passed.
    hardware->thermal.add_heat(celsius, zemb::device_now());
    return done();
}

int zemb_virtual_device_heat(const char* serial_number, double* celsius) {
    const char* op = "zemb_virtual_device_heat";
    if (!celsius) return refused(op, "no place given for the heat");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    // zemb_virtual_add_heat changes the same thermal state under this lock, so a reading falls
    // before or after an addition, never in the middle of one.
    std::lock_guard<std::mutex> lock(hardware->mutex);
    *celsius = hardware->thermal.heat(zemb::device_now());
    return done();
}

int zemb_virtual_device_pose(const char* serial_number, double pose_out[16]) {
    const char* op = "zemb_virtual_device_pose";
    if (!pose_out) return refused(op, "no place given for the pose");
    auto hardware = device_named(op, serial_number);
    if (!hardware) return Zemb::GetLastError();
    Eigen::Matrix4d pose;
    for (const auto& device : *zemb::current_catalogue())
        if (device->description->serial_number == serial_number) pose = device->description->pose_in_world;
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        // The drift stands on the right, so it acts in the device's own axes: a drift that shifts
        // by d moves the device by R * d in the world, R being the rotation of its catalogue pose.
        pose = pose * zemb::ThermalModel::drift(hardware->thermal.heat(zemb::device_now()));
    }
    // The same layout as write_pose: row by row, with the translation in pose_out[3], pose_out[7]
    // and pose_out[11].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pose_out[4 * r + c] = pose(r, c);
    return done();
}

// Takes no serial number: the time is added to one clock, which the heat of whichever device is
// asked for is then read against.
int zemb_virtual_advance_clock(double seconds) {
    // Written as a negated range so that NaN is refused too; testing for below 0 or above 1e6
    // would let it through. Since negative values are refused, this call cannot turn the clock
    // back.
    if (!(seconds >= 0 && seconds <= 1e6)) return refused("zemb_virtual_advance_clock", "seconds outside 0 to 1e6");
    zemb::advance_device_clock(seconds);
    return done();
}

int zemb_virtual_set_real_timing(int enabled) {
    zemb::set_real_timing(enabled != 0);
    return done();
}

// The duration is kept with the device's hardware, not with a camera handle, so it can be read by
// serial number alone and without opening a camera here.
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

// Gives the optics at the device's present heat, worked out anew by optics_now, so two calls with
// heat added between them can differ.
int zemb_virtual_camera_optics(const char* serial_number, std::uint32_t camera, double matrix_out[9],
                               double distortion_out[5]) {
    const char* op = "zemb_virtual_camera_optics";
    if (!matrix_out || !distortion_out) return refused(op, "no place given for the optics");
    zemb::VirtualDevice optics;
    if (!optics_now(op, serial_number, optics)) return Zemb::GetLastError();
    const zemb::CameraModel* model = optics.camera(static_cast<Zemb::CameraID>(camera));
    // The id arrives as a plain integer and is cast unchecked; an id that matches no camera of the
    // device gives null and is refused here, before the model is read.
    if (!model) return refused(op, "the device has no such camera");
    write_matrix(model->camera_matrix(), matrix_out);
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
    // Eigen's comma initialiser fills row by row, so with write_matrix the caller receives fx, 0,
    // cx, 0, fy, cy, 0, 0, 1.
    matrix << p.fx, 0, p.cx, 0, p.fy, p.cy, 0, 0, 1;
    write_matrix(matrix, matrix_out);
    write_pose(p.pose_in_left, pose_out);
    return done();
}

int zemb_virtual_stereo_pose(const char* serial_number, double pose_out[16]) {
    const char* op = "zemb_virtual_stereo_pose";
    if (!pose_out) return refused(op, "no place given for the pose");
    zemb::VirtualDevice optics;
    if (!optics_now(op, serial_number, optics)) return Zemb::GetLastError();
    // The right camera is optional, so its presence has to be tested before its pose is read.
    if (!optics.right) return refused(op, "the device has no right camera");
    write_pose(optics.right->pose_in_left, pose_out);
    return done();
}
