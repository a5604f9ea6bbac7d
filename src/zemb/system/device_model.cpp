/*
 * Answers questions about a device from the fields of its description: its camera matrix, the
 * cameras and network endpoints it has, and a projector when none is given. The results are
 * computed anew on each call and nothing is cached. The catalogue reader calls endpoints and
 * default_projector on a device it is still filling, so the port type, working distances and
 * cameras must be set before them.
 */
#include "system/device_model.h"

#include <cmath>

#include <Eigen/Geometry>

namespace zemb {

Eigen::Matrix3d CameraModel::camera_matrix() const {
    Eigen::Matrix3d k;
    k << fx, 0, cx, 0, fy, cy, 0, 0, 1;
    return k;
}

// The pointer refers into this device and is valid no longer than it. Several ids combined in one
// value match no case and give null.
const CameraModel* VirtualDevice::camera(Zemb::CameraID id) const {
    switch (id) {
        case Zemb::CameraID_Left: return &left;
        case Zemb::CameraID_Right: return right ? &*right : nullptr;
        case Zemb::CameraID_Extra: return extra ? &*extra : nullptr;
        default: return nullptr;
    }
}

Zemb::CameraID VirtualDevice::camera_ids() const {
    std::uint32_t ids = Zemb::CameraID_Left;
    if (right) ids |= Zemb::CameraID_Right;
    if (extra) ids |= Zemb::CameraID_Extra;
    return static_cast<Zemb::CameraID>(ids);
}

ProjectorModel VirtualDevice::default_projector() const {
    const double mid = 0.5 * (working_distance_near_mm + working_distance_far_mm);
    // Only the right camera's position counts, not its rotation: 120 mm to the right puts the
    // projector at x = 60. Without one, a middle of 750 mm puts it at x = 150.
    const Eigen::Vector3d centre = right ? Eigen::Vector3d(0.5 * right->pose_in_left.topRightCorner<3, 1>())
                                         : Eigen::Vector3d(0.2 * mid, 0, 0);
    // Turned about its y axis (and x axis) so that its optical axis meets the left camera's at `mid`.
    const Eigen::Vector3d aim = (Eigen::Vector3d(0, 0, mid) - centre).normalized();
    const Eigen::Matrix3d rotation =
        Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), aim).toRotationMatrix();
    ProjectorModel p;
    p.width = 1280;
    p.height = 800;
    // The half angle is widened, not its tangent: 2048 pixels at fx 2410.5 give about 23.0
    // degrees, widened to 28.8, and so a projector fx near 1165.
    const double half_width = std::atan(0.5 * left.width / left.fx) * 1.25;
    const double half_height = std::atan(0.5 * left.height / left.fy) * 1.25;
    p.fx = 0.5 * p.width / std::tan(half_width);
    p.fy = 0.5 * p.height / std::tan(half_height);
    p.cx = 0.5 * p.width;
    p.cy = 0.5 * p.height;
    p.pose_in_left.topLeftCorner<3, 3>() = rotation;
    p.pose_in_left.topRightCorner<3, 1>() = centre;
    return p;
}

std::vector<Zemb::NetworkDevice> VirtualDevice::endpoints() const {
    if (port_type != Zemb::PortType_GIGE) return {};
    std::vector<Zemb::NetworkDevice> list{Zemb::NetworkDevice_LightMachine, Zemb::NetworkDevice_LeftCamera};
    if (right) list.push_back(Zemb::NetworkDevice_RightCamera);
    if (extra) list.push_back(Zemb::NetworkDevice_ExtraCamera);
    return list;
}

Zemb::ProjectorColor VirtualDevice::first_projector_color() const {
    for (std::uint32_t bit = Zemb::ProjectorColor_Red; bit <= Zemb::ProjectorColor_White; bit <<= 1)
        if (projector_colors & bit) return static_cast<Zemb::ProjectorColor>(bit);
    return Zemb::ProjectorColor_White;
}

}  // namespace zemb
