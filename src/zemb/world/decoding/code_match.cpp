#include "world/decoding/code_match.h"

#include <cmath>

#include <Eigen/LU>

#include "world/render/lane_code.h"
#include "world/render/render_job.h"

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
// A Newton step on the cubics' exact slope shorter than this, in mm, settles the search: the step after
// it would be shorter by a factor of a thousand or more (the cubics bend by a small fraction of their
// slope over the hundredths of a pixel it moves).
constexpr double kNewtonSettled = 0.01;
constexpr int kSteps = 6;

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

// Weights of the cubic through samples at -1, 0, 1, 2 at position t in [0, 1), and of its slope there.
inline void cubic_weights(double t, double w[4], double slope[4]) {
    w[0] = -t * (t - 1) * (t - 2) / 6;
    w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    w[2] = -(t + 1) * t * (t - 2) / 2;
    w[3] = (t + 1) * t * (t - 1) / 6;
    slope[0] = -(3 * t * t - 6 * t + 2) / 6;
    slope[1] = (3 * t * t - 4 * t - 1) / 2;
    slope[2] = -(3 * t * t - 2 * t - 2) / 2;
    slope[3] = (3 * t * t - 1) / 6;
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
    bool found = false, seen[4][4] = {};  // the pixels of the surfaces fitted already
    for (int nr = 1; nr <= 2; ++nr)
        for (int nc = 1; nc <= 2; ++nc) {
            bool on[4][4];
            if (seen[nr][nc] || !surface_of(window, nr, nc, on)) continue;  // the same surface, the same plane
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) seen[r][c] |= on[r][c];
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

ZEMB_LANE_LOOPS void CodeMatch::match(int n, const double* x, const double* y, const double* column, LaneFlag* measured,
                                      double* depth, double* u, double* v) const {
    // Newton's method on the residual along each ray: the partner's column at depth t less the pixel's.
    // Where the 4 x 4 around the partner's pixel is smooth, the slope is the cubics' own, exact. Beside
    // an edge the first step's slope is the partner's on a surface square to the projector's axis through
    // the start point: moving that point along the ray by dt, the partner's ray through it meets the
    // surface at a point that moves by dt (d - d_z (p - b) / (p_z - b_z)), in projector coordinates, with
    // d the ray's direction, p the start point and b the partner's centre; later steps there go by
    // secant (the plane of one side is followed, whose slope the partner's pixels near the edge only
    // roughly give).
    //
    // The pixels searching still are kept side by side, so that each step's projection and cubics run
    // as vector code over all of them; the neighbourhoods beside edges and the steps' bookkeeping go one
    // pixel at a time.
    struct Search {
        alignas(64) double t[kShadingLanes], slope[kShadingLanes], last_t[kShadingLanes], last_r[kShadingLanes];
        alignas(64) double x[kShadingLanes], y[kShadingLanes], column[kShadingLanes];
        int lane[kShadingLanes];
    };
    // Each step's partner pixels, their motion with depth and the columns there, and the settled points
    // (measuring frame): on the stack, where the compiler can tell them apart from the partner's code map
    // that the step gathers from.
    alignas(64) double pu[kShadingLanes], pv[kShadingLanes], du[kShadingLanes], dv[kShadingLanes];
    alignas(64) double code[kShadingLanes], rate[kShadingLanes];
    alignas(64) double px[kShadingLanes], py[kShadingLanes], pz[kShadingLanes];
    alignas(64) std::int64_t kind[kShadingLanes];  // 0: no column there, 1: the column, 2: beside an edge
    int settled_lane[kShadingLanes];
    Search& s = per_thread<Search>();
    int m = 0;
    for (int i = 0; i < n; ++i) {
        u[i] = v[i] = NAN;
        if (!measured[i]) continue;
        const Eigen::Vector3d ray(x[i], y[i], 1);
        const double along_x = axis_x_.dot(ray), along_z = axis_z_.dot(ray);
        const double px = depth[i] * along_x + centre_x_, pz = depth[i] * along_z + centre_z_;
        const double slope = fx_ * (along_x - along_z * (px - partner_x_) / (pz - partner_z_)) / pz;
        if (!(std::abs(slope) > 0)) {
            measured[i] = 0;
            continue;
        }
        s.lane[m] = i, s.t[m] = depth[i], s.slope[m] = slope, s.x[m] = x[i], s.y[m] = y[i], s.column[m] = column[i];
        s.last_t[m] = s.last_r[m] = 0;
        ++m;
    }
    const double* __restrict const codes = codes_;
    const int width = width_, height = height_;
    for (int step = 0; step < kSteps && m > 0; ++step) {
        // Where the partner sees each depth (NaN behind it), and its column there by cubics through the
        // 4 x 4 around, with the column's rate of change along the ray.
        project_ray_lanes(lens_, rotation_, shift_, s.x, s.y, s.t, m, pu, pv, du, dv);
        // The first step reaches partner rows no pixel of this thread read lately: their lines are asked
        // for all at once, so that the misses overlap instead of each stalling its pixel's cubics. Later
        // steps move by fractions of a pixel, within the lines already read.
        if (step == 0)
            for (int j = 0; j < m; ++j) {
                const double fu = std::floor(pu[j]), fv = std::floor(pv[j]);
                if (!((fu >= 1) & (fv >= 1) & (fu + 2 < width) & (fv + 2 < height))) continue;
                const double* at = codes + std::size_t(fv - 1) * width + std::size_t(fu - 1);
                for (int r = 0; r < 4; ++r) {
                    __builtin_prefetch(at + std::size_t(r) * width);
                    __builtin_prefetch(at + std::size_t(r) * width + 3);
                }
            }
        for (int j = 0; j < m; ++j) {
            const double fu = std::floor(pu[j]), fv = std::floor(pv[j]);
            const bool inside = (fu >= 1) & (fv >= 1) & (fu + 2 < width) & (fv + 2 < height);  // false for NaN
            const int iu = int(inside ? fu : 1.0), iv = int(inside ? fv : 1.0);
            double wu[4], wv[4], su[4], sv[4];
            cubic_weights(pu[j] - fu, wu, su);
            cubic_weights(pv[j] - fv, wv, sv);
            const double* at = codes + std::size_t(iv - 1) * width + (iu - 1);
            double c[4][4];
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r)
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) c[r][k] = at[std::size_t(r) * width + k];
            double sum = 0, along_u = 0, along_v = 0, bend = 0;
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                const double row = wu[0] * c[r][0] + wu[1] * c[r][1] + wu[2] * c[r][2] + wu[3] * c[r][3];
                const double row_slope = su[0] * c[r][0] + su[1] * c[r][1] + su[2] * c[r][2] + su[3] * c[r][3];
                sum += wv[r] * row;
                along_u += wv[r] * row_slope;
                along_v += sv[r] * row;
#pragma GCC unroll 2
                for (int k = 1; k < 3; ++k) {
                    bend = std::max(bend, std::abs(c[r][k - 1] - 2 * c[r][k] + c[r][k + 1]));
                    bend = std::max(bend, std::abs(c[k - 1][r] - 2 * c[k][r] + c[k + 1][r]));
                }
            }
            code[j] = sum;
            rate[j] = along_u * du[j] + along_v * dv[j];
            // No column outside the sensor, or with a NaN among smooth neighbours; beside an edge, one to find.
            kind[j] = inside ? (bend <= kSmoothBend ? std::int64_t(sum == sum) : 2) : 0;
        }
        for (int j = 0; j < m; ++j) {
            if (kind[j] != 2) continue;
            double found = NAN;  // through a local: the arrays' addresses stay in this function
            kind[j] = edge_code_at(pu[j], pv[j], int(std::floor(pu[j])), int(std::floor(pv[j])), s.column[j], found);
            code[j] = found;
        }
        // Each search's step; those that go on move to the front, those that settle are seen by the
        // partner at their last depth.
        int kept = 0, settled = 0;
        for (int j = 0; j < m; ++j) {
            const int i = s.lane[j];
            if (!kind[j]) {
                measured[i] = 0;
                continue;
            }
            const double t = s.t[j], r = code[j] - s.column[j];
            if (std::abs(r) <= kConverged) {  // u, v are where the partner sees depth t
                depth[i] = t, u[i] = pu[j], v[i] = pv[j];
                measured[i] = t > 0;
                continue;
            }
            // The cubics' slope on a smooth surface, unless it has the wrong sign (then neither is smooth)
            // or the last step on it did not halve the residual (codes so noisy that the cubics' slope
            // wanders): then the secant's.
            double slope = s.slope[j];
            const bool halving = step == 0 || std::abs(r) < 0.5 * std::abs(s.last_r[j]);
            const bool exact = kind[j] == 1 && rate[j] * slope > 0 && halving;
            if (exact) {
                slope = rate[j];
            } else if (step > 0) {
                const double secant = (r - s.last_r[j]) / (t - s.last_t[j]);
                if (secant * slope > 0) slope = secant;  // a secant of the wrong sign crossed an edge: keep the last
            }
            const double dt = r / slope, next = t - dt;
            if ((exact ? std::abs(dt) < kNewtonSettled : step > 0 && std::abs(dt) < kSettled) || step + 1 == kSteps) {
                measured[i] = std::abs(r) <= kMatched && next > 0;
                if (measured[i]) {
                    depth[i] = next;
                    px[settled] = next * s.x[j], py[settled] = next * s.y[j], pz[settled] = next;
                    settled_lane[settled++] = i;
                }
                continue;
            }
            s.lane[kept] = i, s.t[kept] = next, s.slope[kept] = slope, s.last_t[kept] = t, s.last_r[kept] = r;
            s.x[kept] = s.x[j], s.y[kept] = s.y[j], s.column[kept] = s.column[j];
            ++kept;
        }
        project_lanes(lens_, rotation_, shift_, px, py, pz, settled, pu, pv);
        for (int j = 0; j < settled; ++j) u[settled_lane[j]] = pu[j], v[settled_lane[j]] = pv[j];
        m = kept;
    }
}

}  // namespace zemb
