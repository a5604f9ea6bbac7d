// The two cameras of an X2 joined by the projector's code: along a pixel's ray of the measuring camera,
// the depth at which the partner camera's decoded column equals the one this pixel decoded. The partner's
// column map comes from its own pattern pictures (with their own noise); between its pixels it is
// interpolated by cubics through 4 x 4 of them, which reproduce a smooth code to far below noise.
#pragma once

#include <Eigen/Core>

#include "system/device_model.h"
#include "world/lens.h"

namespace zemb {

class CodeMatch {
public:
    // `codes`: the partner's decoded column per pixel (NaN where it decoded none). `measuring_in_partner`
    // takes the measuring camera's frame into the partner's; `measuring_in_projector` into the projector's,
    // whose geometry only gives the search its first step.
    CodeMatch(const CameraModel& partner, const double* codes, const Eigen::Matrix4d& measuring_in_partner,
              const ProjectorModel& projector, const Eigen::Matrix4d& measuring_in_projector);

    // For ray (x, y, 1) of the measuring camera and its decoded `column`, searching from depth `start`:
    // the depth where the partner decodes the same column, and the partner's pixel there. False where
    // the partner decodes no matching column near it (it sees another surface, an edge, nothing).
    bool match(double x, double y, double column, double start, double& depth, double& u, double& v) const;

private:
    // The partner's column at its pixel (u, v): by cubics through the 4 x 4 pixels around where they are
    // one smooth surface's, else by a plane through those on one surface, the one nearest `column`;
    // false where too few decoded.
    bool code_at(double u, double v, double column, double& code) const;
    // The second case; (iu, iv) is the pixel at or left of and above (u, v).
    bool edge_code_at(double u, double v, int iu, int iv, double column, double& code) const;
    // The partner's column at depth t along the ray minus `column`.
    bool residual(double x, double y, double t, double column, double& r, double& u, double& v) const;

    Lens lens_;
    int width_, height_;
    const double* codes_;
    Eigen::Matrix3d rotation_;
    Eigen::Vector3d shift_;
    double fx_;
    Eigen::Vector3d axis_x_, axis_z_;  // the projector's x and z rows, measuring frame
    double centre_x_, centre_z_;       // the measuring camera's centre, projector coordinates
    double partner_x_, partner_z_;     // the partner camera's centre, projector coordinates
};

}  // namespace zemb
