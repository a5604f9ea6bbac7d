#include "world/code_match.h"

#include <cmath>

#include <Eigen/LU>

namespace zemb {

namespace {

// A 4 x 4 neighbourhood is one smooth surface where no three pixels in a row or a column bend by more
// than this many columns: a surface's code map is nearly linear over a few pixels, steep or not, and
// bends by a column or more where an edge, a blend or a face seen edge-on lies between them.
constexpr double kSmoothBend = 1.0;
// A match holds when the partner's column lies this close to the pixel's, in projector columns; the
// search stops when it lies closer than kConverged, or after kSteps evaluations.
constexpr double kMatched = 0.05;
constexpr double kConverged = 1e-7;
// A secant step shorter than this, in mm, settles the search: the one after it would be shorter by a
// factor of at least a thousand where codes are smooth to a tenth of a column over a pixel.
constexpr double kSettled = 1e-4;
constexpr int kSteps = 4;

// Neighbouring pixels on one surface decode columns that differ by about half a column, and by less than
// this with their noise; across an edge, or onto a face seen edge-on, they jump by several. A plane
// through a surface's pixels explains each of them to within kFitSlack.
constexpr double kSurfaceStep = 1.5;
constexpr double kFitSlack = 0.3;

// Marks in `on` the pixels of the 4 x 4 `window` joined to pixel (row, column) by steps between
// neighbours (sideways or up and down) of at most kSurfaceStep: that pixel's surface. False where the
// pixel decoded nothing.
bool surface_of(const double (&window)[4][4], int row, int column, bool (&on)[4][4]) {
    for (auto& line : on)
        for (bool& pixel : line) pixel = false;
    if (!(window[row][column] == window[row][column])) return false;
    int queue[16][2], taken = 0, added = 0;
    on[row][column] = true;
    queue[added][0] = row, queue[added][1] = column, ++added;
    while (taken < added) {
        const int r = queue[taken][0], c = queue[taken][1];
        ++taken;
        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& step : steps) {
            const int nr = r + step[0], nc = c + step[1];
            if (nr < 0 || nr > 3 || nc < 0 || nc > 3 || on[nr][nc]) continue;
            if (!(std::abs(window[nr][nc] - window[r][c]) <= kSurfaceStep)) continue;  // false for NaN
            on[nr][nc] = true;
            queue[added][0] = nr, queue[added][1] = nc, ++added;
        }
    }
    return true;
}

// The least-squares plane c = a + b u + d v through pixels' columns, offsets from one pixel.
class PlaneFit {
public:
    void add(double u, double v, double c) {
        n_ += 1, u_ += u, v_ += v, uu_ += u * u, uv_ += u * v, vv_ += v * v;
        c_ += c, uc_ += u * c, vc_ += v * c;
    }

    // False unless at least four pixels, not all in one line, fix the plane.
    bool solve() {
        if (n_ < 4) return false;
        const Eigen::Matrix3d normal{{n_, u_, v_}, {u_, uu_, uv_}, {v_, uv_, vv_}};
        if (!(std::abs(normal.determinant()) > 1e-6 * n_ * n_ * n_)) return false;
        plane_ = normal.inverse() * Eigen::Vector3d(c_, uc_, vc_);
        return true;
    }

    double at(double u, double v) const { return plane_[0] + plane_[1] * u + plane_[2] * v; }

private:
    double n_ = 0, u_ = 0, v_ = 0, uu_ = 0, uv_ = 0, vv_ = 0, c_ = 0, uc_ = 0, vc_ = 0;
    Eigen::Vector3d plane_ = Eigen::Vector3d::Zero();
};

// Weights of the cubic through samples at -1, 0, 1, 2 at position t in [0, 1).
inline void cubic_weights(double t, double w[4]) {
    w[0] = -t * (t - 1) * (t - 2) / 6;
    w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    w[2] = -(t + 1) * t * (t - 2) / 2;
    w[3] = (t + 1) * t * (t - 1) / 6;
}

}  // namespace

CodeMatch::CodeMatch(const CameraModel& partner, const double* codes, const Eigen::Matrix4d& measuring_in_partner,
                     const ProjectorModel& projector, const Eigen::Matrix4d& measuring_in_projector)
    : lens_(partner),
      width_(partner.width),
      height_(partner.height),
      codes_(codes),
      rotation_(measuring_in_partner.topLeftCorner<3, 3>()),
      shift_(measuring_in_partner.topRightCorner<3, 1>()),
      fx_(projector.fx) {
    // Projector coordinates of a point p of the measuring frame: R p + s; its rows x and z.
    axis_x_ = measuring_in_projector.block<1, 3>(0, 0).transpose();
    axis_z_ = measuring_in_projector.block<1, 3>(2, 0).transpose();
    centre_x_ = measuring_in_projector(0, 3);
    centre_z_ = measuring_in_projector(2, 3);
    const Eigen::Vector4d partner_centre = measuring_in_projector * measuring_in_partner.inverse() * Eigen::Vector4d(0, 0, 0, 1);
    partner_x_ = partner_centre.x();
    partner_z_ = partner_centre.z();
}

bool CodeMatch::code_at(double u, double v, double column, double& code) const {
    const double fu = std::floor(u), fv = std::floor(v);
    const int iu = int(fu), iv = int(fv);
    if (!(iu >= 1 && iv >= 1 && iu + 2 < width_ && iv + 2 < height_)) return false;
    double wu[4], wv[4];
    cubic_weights(u - fu, wu);
    cubic_weights(v - fv, wv);
    const double* rows[4];
    for (int r = 0; r < 4; ++r) rows[r] = codes_ + std::size_t(iv - 1 + r) * width_ + (iu - 1);
    double sum = 0, bend = 0;
    for (int r = 0; r < 4; ++r) {
        const double* row = rows[r];
        sum += wv[r] * (wu[0] * row[0] + wu[1] * row[1] + wu[2] * row[2] + wu[3] * row[3]);
        for (int k = 1; k < 3; ++k) {
            bend = std::max(bend, std::abs(row[k - 1] - 2 * row[k] + row[k + 1]));
            bend = std::max(bend, std::abs(rows[k - 1][r] - 2 * rows[k][r] + rows[k + 1][r]));
        }
    }
    code = sum;
    if (bend <= kSmoothBend) return sum == sum;  // false with a NaN among them
    return edge_code_at(u, v, iu, iv, column, code);
}

bool CodeMatch::edge_code_at(double u, double v, int iu, int iv, double column, double& code) const {
    // Beside an edge the cubics would overshoot, and any interpolation across it would mix the surfaces.
    // Each of the 2 x 2 nearest pixels gives a plane through the pixels of the 4 x 4 on its surface, which
    // reaches up to the edge from its side without taking in the other surface; the search follows the
    // plane nearest the column it looks for. A pixel straddling the edge decodes a blend of the two
    // surfaces: too few pixels lie on its "surface" for a plane, and a surface's second fit leaves out
    // the blends that its first one took in.
    double window[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) window[r][c] = codes_[std::size_t(iv - 1 + r) * width_ + (iu - 1 + c)];
    bool found = false;
    for (int nr = 1; nr <= 2; ++nr)
        for (int nc = 1; nc <= 2; ++nc) {
            bool on[4][4];
            if (!surface_of(window, nr, nc, on)) continue;
            const double centre = window[nr][nc];
            PlaneFit fit;
            bool fitted = true;
            for (int pass = 0; pass < 2 && fitted; ++pass) {
                PlaneFit next;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        if (on[r][c] && (pass == 0 || std::abs(window[r][c] - centre - fit.at(c - nc, r - nr)) <= kFitSlack))
                            next.add(c - nc, r - nr, window[r][c] - centre);
                fitted = next.solve();
                fit = next;
            }
            if (!fitted) continue;
            const double value = centre + fit.at(u - (iu - 1 + nc), v - (iv - 1 + nr));
            if (!found || std::abs(value - column) < std::abs(code - column)) code = value;
            found = true;
        }
    return found;
}

bool CodeMatch::residual(double x, double y, double t, double column, double& r, double& u, double& v) const {
    const Eigen::Vector3d seen = rotation_ * Eigen::Vector3d(t * x, t * y, t) + shift_;
    if (!(seen.z() > 0)) return false;
    lens_.project(seen.x(), seen.y(), seen.z(), u, v);
    double code;
    if (!code_at(u, v, column, code)) return false;
    r = code - column;
    return true;
}

bool CodeMatch::match(double x, double y, double column, double start, double& depth, double& u, double& v) const {
    // Newton's method on the residual along the ray, later steps by secant (beside an edge the partner's
    // code rises more steeply). The first step's slope is the partner's on a surface square to the
    // projector's axis through the start point: moving that point along the ray by dt, the partner's
    // ray through it meets the surface at a point that moves by dt (d - d_z (p - b) / (p_z - b_z)), in
    // projector coordinates, with d the ray's direction, p the start point and b the partner's centre.
    const Eigen::Vector3d ray(x, y, 1);
    const double along_x = axis_x_.dot(ray), along_z = axis_z_.dot(ray);
    const double px = start * along_x + centre_x_, pz = start * along_z + centre_z_;
    double slope = fx_ * (along_x - along_z * (px - partner_x_) / (pz - partner_z_)) / pz;
    if (!(std::abs(slope) > 0)) return false;
    double t = start, r = 0, last_t = 0, last_r = 0;
    for (int step = 0; step < kSteps; ++step) {
        if (!residual(x, y, t, column, r, u, v)) return false;
        if (std::abs(r) <= kConverged) {  // u, v are where the partner sees depth t
            depth = t;
            return t > 0;
        }
        if (step > 0) {
            const double secant = (r - last_r) / (t - last_t);
            if (secant * slope > 0) slope = secant;  // a secant of the wrong sign crossed an edge: keep the last
        }
        last_t = t, last_r = r;
        const double dt = r / slope;
        t -= dt;
        // After a secant step this short, the next would move the depth by far less than 1e-6 mm.
        if (step > 0 && std::abs(dt) < kSettled) break;
    }
    if (!(std::abs(r) <= kMatched) || !(t > 0)) return false;
    depth = t;
    const Eigen::Vector3d seen = rotation_ * (t * ray) + shift_;
    lens_.project(seen.x(), seen.y(), seen.z(), u, v);
    return true;
}

}  // namespace zemb
