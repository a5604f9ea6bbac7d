#include "cameras/hardware/thermal.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

namespace zemb {
namespace {

constexpr double kCoolingSeconds = 300.0;
// Degrees that one unit of projector light adds: a default capture (240 x 11 x 12 patterns) warms the
// device by about 0.03 degrees, the projector by 6 times that on top.
constexpr double kHeatPerLight = 1.0e-6;
constexpr double kProjectorFactor = 6.0;

double part_factor(Zemb::CameraTempSelector part) {
    switch (part) {
        case Zemb::CameraTempSelector_Camera: return 0.7;
        case Zemb::CameraTempSelector_CoreBoard: return 1.1;
        case Zemb::CameraTempSelector_FpgaCore: return 1.3;
        case Zemb::CameraTempSelector_Framegrabberboard: return 0.8;
        case Zemb::CameraTempSelector_Sensor: return 1.0;
        case Zemb::CameraTempSelector_SensorBoard: return 0.9;
    }
    return -1.0;
}

}  // namespace

void ThermalModel::cool(double now) {
    if (updated_ >= 0 && now > updated_) {
        const double keep = std::exp(-(now - updated_) / kCoolingSeconds);
        heat_ *= keep;
        projector_heat_ *= keep;
    }
    updated_ = std::max(updated_, now);
}

double ThermalModel::heat(double now) {
    cool(now);
    return heat_;
}

double ThermalModel::projector_celsius(double now) {
    cool(now);
    return kRoomCelsius + heat_ + projector_heat_;
}

double ThermalModel::part_celsius(Zemb::CameraTempSelector part, double now) {
    const double factor = part_factor(part);
    if (factor < 0) return std::nan("");
    cool(now);
    return kRoomCelsius + factor * heat_;
}

void ThermalModel::add_capture(double light, double now) {
    cool(now);
    heat_ += kHeatPerLight * light;
    projector_heat_ += kProjectorFactor * kHeatPerLight * light;
}

void ThermalModel::add_heat(double celsius, double now) {
    cool(now);
    heat_ = std::max(0.0, heat_ + celsius);
    if (celsius < 0) projector_heat_ = std::max(0.0, projector_heat_ + celsius);  // cooling reaches it too
}

double ThermalModel::seconds_until_projector_at(double celsius, double now) {
    cool(now);
    // Both heats fall with the same time constant, so the projector's excess over the room does too.
    const double excess = heat_ + projector_heat_, allowed = celsius - kRoomCelsius;
    if (excess <= allowed) return 0.0;
    return allowed > 0 ? kCoolingSeconds * std::log(excess / allowed) : INFINITY;
}

Eigen::Matrix4d ThermalModel::drift(double heat) {
    Eigen::Matrix4d d = Eigen::Matrix4d::Identity();
    d.block<3, 3>(0, 0) = Eigen::AngleAxisd(2.0e-6 * heat, Eigen::Vector3d::UnitX()).toRotationMatrix();
    d.block<3, 1>(0, 3) = heat * Eigen::Vector3d(0.004, -0.003, 0.012);
    return d;
}

}  // namespace zemb
