// The devices the virtual library has when no catalogue replaces them. Kept in the catalogue's own
// JSON form so that it is read, and checked, exactly like a catalogue file.
#include "system/catalogue_json.h"

namespace zemb {

// Supplies a catalogue of two devices as one raw string literal. The literal ends at the first
// closing parenthesis followed by a double quote, so no value may contain that pair, and JSON has
// no comments, so notes cannot go inside. Poses are written row by row with the translation in the
// last column. The first device's rotation, diagonal 1, -1, -1, has determinant +1, and its pose
// takes the point (0, 0, 450) to z = -450 + 450 = 0. The right camera's rotation is 10 degrees
// about y (cosine 0.9848, sine 0.1736); its four entries must change together to stay orthonormal.
const char* const kBuiltinCatalogue = R"({
  "version": 1,
  "devices": [
    {
      "name": "Zemb X1 Mini",
      "serial_number": "ZX1M2103A017",
      "factory_date": "2021-03-17",
      "port": "USB3.0 bus 2 port 4",
      "port_type": "USB",
      "board_model": 3,
      "firmware_version": "2.4.1",
      "support_x1": true,
      "support_x2": false,
      "protective_cover": false,
      "projector_colors": ["Blue"],
      "capture_modes": ["Fast", "Normal", "Ultra", "Robust"],
      "working_distance_mm": [300, 600],
      "pose_in_world": [[1, 0, 0, 0], [0, -1, 0, 0], [0, 0, -1, 450], [0, 0, 0, 1]],
      "exposure_time_range": [3, 100],
      "gain_range": [0, 16],
      "gamma_range": [0.25, 4],
      "cameras": {
        "left": {"resolution": [1280, 1024], "fx": 1851.6, "fy": 1850.9, "cx": 639.2, "cy": 511.7,
                 "distortion": [-0.0724, 0.1103, 0.00031, -0.00022, -0.0197], "color": true,
                 "sensor": {"full_well_e": 10500, "read_noise_e": 6.5, "adc_bits": 12},
                 "lens": {"f_number": 4, "pixel_um": 4.8, "spread_px": 0.3},
                 "calibration_error": {"fx": 0.31, "fy": 0.27, "cx": 0.12, "cy": -0.09}}
      },
      "projector_lens": {"f_number": 5.6, "pixel_um": 7.6, "spread_px": 0.5},
      "projector_calibration_error": {"fx": 0.36, "cx": -0.14, "rotation_mrad": [0.02, -0.03, 0.012],
                                      "translation_mm": [0.015, -0.01, 0.02]}
    },
    {
      "name": "Zemb X2 Pro",
      "serial_number": "ZX2P2011B042",
      "factory_date": "2020-11-05",
      "port": "eth1",
      "port_type": "GigE",
      "board_model": 5,
      "firmware_version": "2.4.3",
      "support_x1": true,
      "support_x2": true,
      "protective_cover": "closed",
      "projector_colors": ["Red", "Blue", "White"],
      "capture_modes": ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection", "FixedLineScan"],
      "working_distance_mm": [500, 1000],
      "pose_in_world": [[1, 0, 0, -120], [0, -1, 0, 0], [0, 0, -1, 800], [0, 0, 0, 1]],
      "exposure_time_range": [2, 200],
      "gain_range": [0, 24],
      "gamma_range": [0.1, 4],
      "cameras": {
        "left": {"resolution": [2048, 1536], "fx": 2410.5, "fy": 2410.1, "cx": 1023.4, "cy": 767.8,
                 "distortion": [-0.0613, 0.0931, 0.00018, -0.00027, -0.0182],
                 "sensor": {"full_well_e": 10300, "read_noise_e": 2.4, "adc_bits": 12},
                 "lens": {"f_number": 2.8, "pixel_um": 3.45, "spread_px": 0.3},
                 "calibration_error": {"fx": 0.21, "fy": 0.19, "cx": -0.08, "cy": 0.06}},
        "right": {"resolution": [2048, 1536], "fx": 2406.9, "fy": 2407.3, "cx": 1025.1, "cy": 766.2,
                  "distortion": [-0.0598, 0.0902, -0.00011, 0.00024, -0.0175],
                  "sensor": {"full_well_e": 10300, "read_noise_e": 2.4, "adc_bits": 12},
                  "lens": {"f_number": 2.8, "pixel_um": 3.45, "spread_px": 0.3},
                  "calibration_error": {"fx": 0.17, "fy": 0.15, "cx": -0.05, "cy": 0.04,
                                        "rotation_mrad": [0.015, 0.02, -0.01], "translation_mm": [0.02, -0.015, 0.03]},
                  "pose_in_left": [[0.984807753012208, 0, -0.173648177666930, 240.31],
                                   [0, 1, 0, 0.42],
                                   [0.173648177666930, 0, 0.984807753012208, 1.87],
                                   [0, 0, 0, 1]]}
      },
      "projector_lens": {"f_number": 5.6, "pixel_um": 7.6, "spread_px": 0.5},
      "projector_calibration_error": {"fx": 0.1, "cx": 0.03, "rotation_mrad": [-0.02, 0.015, 0.01],
                                      "translation_mm": [-0.02, 0.012, 0.025]},
      "network": {
        "LightMachine": {"type": "static", "address": "192.168.10.20", "netmask": "255.255.255.0",
                         "gateway": "192.168.10.1", "mtu": 9000},
        "LeftCamera": {"type": "static", "address": "192.168.10.21", "netmask": "255.255.255.0",
                       "gateway": "192.168.10.1", "mtu": 9000},
        "RightCamera": {"type": "static", "address": "192.168.10.22", "netmask": "255.255.255.0",
                        "gateway": "192.168.10.1", "mtu": 9000}
      }
    }
  ]
})";

}  // namespace zemb
