/*
 * Works on a copy of the reported device: the left camera, whichever of the right and extra
 * cameras exist, and the projector each lose their calibration errors first and take the heat's
 * drift second. The left camera is the frame the other poses are given in, so its own pose is not
 * touched. Errors are reset once they have been used.
 */
#include "system/true_optics.h"

#include <Eigen/Geometry>

namespace zemb {

namespace {

// The rigid transform an error's rotation and translation make.
Eigen::Matrix4d error_pose(const CalibrationError& e) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(e.rotation.z(), Eigen::Vector3d::UnitZ()) *
                                  Eigen::AngleAxisd(e.rotation.y(), Eigen::Vector3d::UnitY()) *
                                  Eigen::AngleAxisd(e.rotation.x(), Eigen::Vector3d::UnitX()))
                                     .toRotationMatrix();
    pose.topRightCorner<3, 1>() = e.translation;
    return pose;
}

// The reported pose is taken as the true pose times the error, hence the inverse on the right.
// Heat then scales only the translation: at 20 degrees, 100 becomes 100.046.
Eigen::Matrix4d true_pose(const Eigen::Matrix4d& reported, const CalibrationError& e, double heat) {
    Eigen::Matrix4d pose = reported * error_pose(e).inverse();
    pose.topRightCorner<3, 1>() *= 1 + kBaselinePerCelsius * heat;
    return pose;
}

// Intrinsics less the calibration's errors, then moved by the heat.
template <class Optics>
void correct_intrinsics(Optics& c, double heat) {
    const CalibrationError& e = c.calibration_error;
    const double focal = 1 + kFocalLengthPerCelsius * heat;
    c.fx = (c.fx - e.fx) * focal;
    c.fy = (c.fy - e.fy) * focal;
    c.cx = c.cx - e.cx + kPrincipalPointXPerCelsius * heat;
    c.cy = c.cy - e.cy + kPrincipalPointYPerCelsius * heat;
}

void correct(CameraModel& c, bool posed, double heat) {
    const CalibrationError& e = c.calibration_error;
    correct_intrinsics(c, heat);
    for (int i = 0; i < 5; ++i) c.distortion[i] -= e.distortion[i];
    if (posed) c.pose_in_left = true_pose(c.pose_in_left, e, heat);
    // `e` refers to this member, so the reset has to come last.
    c.calibration_error = CalibrationError{};
}

}  // namespace

VirtualDevice true_optics(const VirtualDevice& reported, double heat) {
    VirtualDevice d = reported;
    correct(d.left, false, heat);
    if (d.right) correct(*d.right, true, heat);
    if (d.extra) correct(*d.extra, true, heat);
    ProjectorModel& p = d.projector;
    // Same order as in `correct`, without a distortion step.
    correct_intrinsics(p, heat);
    p.pose_in_left = true_pose(p.pose_in_left, p.calibration_error, heat);
    p.calibration_error = CalibrationError{};
    return d;
}

}  // namespace zemb
