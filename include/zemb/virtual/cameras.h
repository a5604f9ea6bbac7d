// Faults, clock and timing of the virtual cameras, and the truth about a device's thermal drift.
//
// A device is named by its serial number. Its hardware state (connection, temperatures, protective
// cover, injected faults) belongs to the device, not to a camera object: it is shared by every camera
// made from it and lasts across SystemShutdown and SystemInit for the life of the process.
//
// Thermal model. Each device has a heat level: degrees above the room's 25 °C. A capture adds heat in
// proportion to the light the projector emits (brightness x exposure time x patterns x scans, 1e-6 degrees
// per unit: a default capture adds about 0.03 degrees); the heat falls back towards the room
// exponentially with a time constant of 300 s of the device's clock. The projector gathers six times
// that heat again on top of the device's (its own reading), and every CameraTempSelector reads the heat
// level scaled for that part (sensor 1.0, sensor board 0.9, core board 1.1, FPGA core 1.3, frame grabber
// board 0.8, camera housing 0.7) above the room.
// A device refuses captures (Error_Overheated) while its projector reads above 70 °C.
//
// Pose. A device sits where its catalogue entry puts it until zemb_virtual_set_device_pose moves it (a
// camera on a robot); loading a catalogue brings the catalogue's poses back.
//
// Drift. The device's pose in the world moves with its heat level h: a translation of
// (0.004, -0.003, 0.012) mm per °C along the device frame's axes and a rotation of 2 microradians per °C
// about the device frame's x axis. zemb_virtual_device_pose reports the drifted pose the renderer uses.
//
// Clock. Temperatures and the protective cover follow the device clock: the steady clock of the system
// plus an offset that zemb_virtual_advance_clock moves forward, so tests can let time pass without
// waiting.
#pragma once

#include "zemb/types.h"

extern "C" {

// Each returns 0, or a negative error code with the last error set (Error_NotFound for an unknown
// serial number, Error_InvalidArgument for a bad value).

// Unplugs (connected = 0) or replugs (1) a device. Unplugging drops every open camera of it: captures
// and other operations that need the device fail with Error_Disconnected, IsPhysicallyConnected answers
// false, and after the replug the camera must be opened again.
ZEMB_API int zemb_virtual_set_connected(const char* serial_number, int connected);

// Makes the next `count` captures of the device fail with Error_CaptureFailed (0 clears the fault).
// A failed capture leaves the frame as it was.
ZEMB_API int zemb_virtual_fail_captures(const char* serial_number, int count);

// Adds `celsius` degrees to the device's heat level (negative values cool it and its projector, not
// below the room).
ZEMB_API int zemb_virtual_add_heat(const char* serial_number, double celsius);

// The device's heat level in degrees above the room.
ZEMB_API int zemb_virtual_device_heat(const char* serial_number, double* celsius);

// The device's pose in the world (row-major 4x4, device frame to world) with its present drift.
ZEMB_API int zemb_virtual_device_pose(const char* serial_number, double pose_out[16]);

// Moves the device to `pose` (row-major 4x4, device frame to world, without drift: the drift of its
// heat stays on top) from its next capture and render on; null puts it back where the catalogue puts it.
// Error_InvalidArgument for a pose that is not rigid. Nothing is reloaded and open cameras stay open.
ZEMB_API int zemb_virtual_set_device_pose(const char* serial_number, const double pose[16]);

// The device clock's reading (seconds) when the device's last capture ended: the moment the frame was
// taken on the device's own clock. Error_NoData before its first capture.
ZEMB_API int zemb_virtual_last_capture_time(const char* serial_number, double* seconds);

// Optics. A device reports its factory calibration, which differs from its true optics by the
// calibration's errors (its catalogue's "calibration_error"), and keeps reporting it as it warms, while
// the housing's expansion moves its true optics: the baselines of its right camera and projector grow by
// 23 ppm per °C. These give the true optics the renderer uses at the device's present heat: a camera's
// matrix (row-major 3x3) and distortion (k1 k2 p1 p2 k3); the projector's matrix and its pose in the
// left camera's frame; a stereo device's right camera pose in the left camera's frame (row-major 4x4).
ZEMB_API int zemb_virtual_camera_optics(const char* serial_number, std::uint32_t camera, double matrix_out[9],
                                        double distortion_out[5]);
ZEMB_API int zemb_virtual_projector_optics(const char* serial_number, double matrix_out[9], double pose_out[16]);
ZEMB_API int zemb_virtual_stereo_pose(const char* serial_number, double pose_out[16]);

// Moves the device clock forward by `seconds` (0 to 1e6) for every device.
ZEMB_API int zemb_virtual_advance_clock(double seconds);

// With `enabled` non-zero, captures take the time a real camera needs (exposures, pattern projection
// and transfer over the link at its bandwidth); with 0 (the default) they take only their computation.
ZEMB_API int zemb_virtual_set_real_timing(int enabled);

// The seconds that the last capture of a device would take on real hardware (whatever the switch).
ZEMB_API int zemb_virtual_last_capture_seconds(const char* serial_number, double* seconds);
}
