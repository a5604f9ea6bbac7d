// The JSON form of a device catalogue, read strictly: a catalogue either loads whole or not at all, and
// a fault names the field and what is wrong with it.
//
// {
//   "version": 1,
//   "devices": [                                  // 0 to 255 devices, serial numbers unique
//     {
//       "name": "Zemb X2 Pro",                    // texts: 1 to 31 bytes, no NUL (DeviceInfo's 32-byte
//       "serial_number": "ZX2P2011B042",          //   fields hold them with their NUL); a serial has no
//       "factory_date": "2020-11-05",             //   /, \ or control character and is not "." or ".."
//       "port": "eth1",                           // where it is plugged in, as DeviceInfo.port
//       "port_type": "GigE",                      // "USB" or "GigE"
//       "board_model": 5,                         // integer
//       "firmware_version": "2.4.3",              // matches the library when its major.minor is 2.4
//       "support_x1": true,                       // usable as X1 (needs only the left camera)
//       "support_x2": true,                       // usable as X2 (needs "right" and only then has it)
//       "protective_cover": "closed",             // false, or the cover's state at first use: "closed"
//                                                 //   or "open" (true: "closed")
//       "projector_colors": ["Red", "Blue", "White"],        // names of ProjectorColor_* (nonempty)
//       "capture_modes": ["Fast", "Normal", "Ultra"],        // names of CaptureMode_* (nonempty)
//       "working_distance_mm": [500, 1000],       // near, far: 1 <= near < far <= 100000
//       "pose_in_world": [[1,0,0,-120],[0,-1,0,0],[0,0,-1,750],[0,0,0,1]],  // device frame -> world
//       "exposure_time_range": [2, 200],          // optional sensor limits (low < high), defaults
//       "gain_range": [0, 24],                    //   [3, 100], [0, 20] dB and [0.1, 4]
//       "gamma_range": [0.1, 4],
//       "cameras": {
//         "left":  {"resolution": [2048, 1536], "fx": 2410.5, "fy": 2410.1, "cx": 1023.4, "cy": 767.8,
//                   "distortion": [-0.061, 0.093, 0.0002, -0.0003, -0.018],
//                   "color": false},                // optional: a colour sensor (RGB8 images)
//         "right": {..., "pose_in_left": 4x4},    // right and extra cameras: pose in the left frame
//         "extra": {..., "pose_in_left": 4x4}     // optional
//       },
//       "projector": {                            // optional; without it the device gets
//         "resolution": [1280, 800],              //   VirtualDevice::default_projector()
//         "fov_deg": [60, 40],                    // full angles, 1 to 170 degrees
//         "pose_in_left": 4x4                     // projector frame -> left camera frame
//       },
//       "network": {                              // GigE only, exactly one entry per endpoint:
//         "LightMachine": {"type": "static", "address": "192.168.10.20",    // LightMachine,
//                          "netmask": "255.255.255.0", "gateway": "192.168.10.1", "mtu": 9000},
//         "LeftCamera": {"type": "dhcp", "mtu": 1500},                       // LeftCamera, and
//         ...                                                                // RightCamera, ExtraCamera
//       }                                                                    // with those cameras
//     }
//   ]
// }
//
// Resolutions are 16 to 8192 pixels a side; fx and fy are positive, cx and cy inside the image;
// distortion holds k1, k2, p1, p2, k3. A pose is a rigid 4x4 transform (orthonormal rotation with
// determinant +1, last row 0 0 0 1) in millimetres. A static network setting follows the rules of
// system/network.h; no two endpoints of a device have the same static address; "mtu" is 576 to 9000.
// Unknown fields are faults, so a misspelt field is never silently ignored.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "system/device_model.h"

namespace zemb {

// The devices of a catalogue, or the fault that refuses it ("devices[1].cameras.left.fx: expected a
// number"). An entry {"recording": "DIR"} is a recording replayed as a device (system/recording.h), DIR
// relative to `directory`, the catalogue file's.
std::variant<std::vector<VirtualDevice>, std::string> parse_catalogue(const std::string& json_text,
                                                                       const std::string& directory = "");

// The catalogue the library uses when no other is loaded: one USB device for X1 use and one GigE
// device for X2 use (also usable as X1).
extern const char* const kBuiltinCatalogue;

}  // namespace zemb
