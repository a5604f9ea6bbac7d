#include "system/device_model.h"

namespace zemb {

Eigen::Matrix3d CameraModel::camera_matrix() const {
    Eigen::Matrix3d k;
    k << fx, 0, cx, 0, fy, cy, 0, 0, 1;
    return k;
}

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

std::vector<Zemb::NetworkDevice> VirtualDevice::endpoints() const {
    if (port_type != Zemb::PortType_GIGE) return {};
    std::vector<Zemb::NetworkDevice> list{Zemb::NetworkDevice_LightMachine, Zemb::NetworkDevice_LeftCamera};
    if (right) list.push_back(Zemb::NetworkDevice_RightCamera);
    if (extra) list.push_back(Zemb::NetworkDevice_ExtraCamera);
    return list;
}

}  // namespace zemb
