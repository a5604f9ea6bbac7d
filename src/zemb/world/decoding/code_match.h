// The two cameras of an X2 joined by the projector's code: along a pixel's ray of the measuring camera,
// the depth at which the partner camera's decoded column equals the one this pixel decoded. The partner's
// column map comes from its own pattern pictures (with their own noise); between its pixels it is
// interpolated by cubics through 4 x 4 of them, which reproduce a smooth code to far below noise.
#pragma once

#include <Eigen/Core>

#include "system/device_model.h"
#include "world/lens/lens.h"
#include "world/light/radiometry.h"

namespace zemb {

class CodeMatch {
public:
    // `codes`: the partner's decoded column per pixel (NaN where it decoded none). `measuring_in_partner`
    // takes the measuring camera's frame into the partner's; `measuring_in_projector` into the projector's,
    // whose geometry only gives the search its first step.
    CodeMatch(const CameraModel& partner, const double* codes, const Eigen::Matrix4d& measuring_in_partner,
              const ProjectorModel& projector, const Eigen::Matrix4d& measuring_in_projector);

    // For the rays (x[i], y[i], 1) of n pixels of the measuring camera, where measured[i], and their
    // decoded columns, searching from depth[i]: the depth where the partner decodes the same column into
    // depth[i], and the partner's pixel there into (u[i], v[i]). Where the partner decodes no matching
    // column near it (it sees another surface, an edge, nothing), measured[i] becomes false. u, v are
    // NaN where nothing matched.
    void match(int n, const double* x, const double* y, const double* column, LaneFlag* measured, double* depth,
               double* u, double* v) const;

private:
    // The partner's column at its pixel (u, v) beside an edge, where cubics through the 4 x 4 pixels
    // around would mix surfaces: by a plane through those on one surface, the one nearest `column`;
    // false where too few decoded. (iu, iv) is the pixel at or left of and above (u, v).
    bool edge_code_at(double u, double v, int iu, int iv, double column, double& code) const;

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
