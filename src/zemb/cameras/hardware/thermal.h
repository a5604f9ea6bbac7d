// The thermal model of one device and the pose drift it causes (numbers in zemb/virtual/cameras.h).
#pragma once

#include <Eigen/Core>

#include "zemb/types.h"

namespace zemb {

constexpr double kRoomCelsius = 25.0;
// Captures are refused while the projector reads above this.
constexpr double kProjectorLimitCelsius = 70.0;

class ThermalModel {
public:
    // Heat above the room at `now` (device clock seconds), after cooling since the last update.
    double heat(double now);
    double projector_celsius(double now);
    double part_celsius(Zemb::CameraTempSelector part, double now);

    // Heat from one capture: `light` is the projector's output, brightness (0..255) x exposure time
    // units x patterns, summed over the exposures.
    void add_capture(double light, double now);
    void add_heat(double celsius, double now);

    // Seconds of cooling from `now` until the projector reads `celsius` or less; 0 when it already does.
    double seconds_until_projector_at(double celsius, double now);

    // The device frame's drift in the world: device_pose * drift(heat).
    static Eigen::Matrix4d drift(double heat);

private:
    void cool(double now);

    double heat_ = 0.0;            // degrees above the room
    double projector_heat_ = 0.0;  // the projector's own extra degrees above the device
    double updated_ = -1.0;        // device clock of the last update; negative before the first
};

}  // namespace zemb
