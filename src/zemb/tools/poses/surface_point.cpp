#include "tools/poses/surface_point.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Dense>

namespace zemb {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinPoints = 12;

struct Sample {
    Eigen::Vector3d point;
    Eigen::Vector2d pixel;
};

// Plane through `samples` as (unit normal, offset): normal . p = offset. Points farther off the plane
// than three robust deviations (at least a hundredth of a millimetre) are dropped once and the plane
// fitted again.
bool fit_plane(std::vector<Sample>& samples, Eigen::Vector3d& normal, double& offset) {
    std::vector<double> distances, sorted;
    for (int round = 0; round < 2; ++round) {
        if (int(samples.size()) < kMinPoints) return false;
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const Sample& s : samples) mean += s.point;
        mean /= double(samples.size());
        // The scatter's six sums in registers: summed into a matrix in memory, each step waited for the
        // last one's store.
        double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
        for (const Sample& s : samples) {
            const double x = s.point.x() - mean.x(), y = s.point.y() - mean.y(), z = s.point.z() - mean.z();
            xx += x * x, xy += x * y, xz += x * z, yy += y * y, yz += y * z, zz += z * z;
        }
        Eigen::Matrix3d scatter;
        scatter << xx, xy, xz, xy, yy, yz, xz, yz, zz;
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(scatter);
        normal = eigen.eigenvectors().col(0);
        offset = normal.dot(mean);
        if (round == 1) break;
        distances.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) distances[i] = std::abs(normal.dot(samples[i].point) - offset);
        sorted = distances;  // the median from a copy: `distances` still matches `samples` below
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double limit = std::max(3 * 1.4826 * sorted[sorted.size() / 2], 0.01);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (distances[i] <= limit) samples[kept++] = samples[i];
        samples.resize(kept);
    }
    return true;
}

// The rays through pixels near `origin`: from the camera when there is one, otherwise from the directions
// of the points around it (x/z and y/z of a point are smooth functions of its pixel position, fitted
// here as quadratics in the offset from `origin`).
class Rays {
public:
    Rays(const Pinhole* camera, const Eigen::Vector2d& origin, double radius)
        : camera_(camera), origin_(origin), radius_(radius) {}

    bool fit(const std::vector<Sample>& samples) {
        if (camera_) return true;
        if (int(samples.size()) < kMinPoints) return false;
        // A point's direction carries no depth noise (a point lies on its pixel's ray), so the points of
        // every other row and column pin the smooth quadratics as well as all of them, where there are
        // plenty.
        const auto sparse = [](const Sample& s) { return (int(s.pixel.x()) | int(s.pixel.y())) % 2 == 0; };
        const bool thin = std::count_if(samples.begin(), samples.end(), sparse) >= 4 * kMinPoints;
        // Least squares through the normal equations: six unknowns, so a fixed-size solve; the basis is
        // scaled to the window, which keeps them well conditioned.
        // Only the upper triangle of the symmetric normal matrix is summed, then mirrored.
        Eigen::Matrix<double, 6, 6> normal = Eigen::Matrix<double, 6, 6>::Zero();
        Eigen::Matrix<double, 6, 2> right = Eigen::Matrix<double, 6, 2>::Zero();
        for (const Sample& s : samples) {
            if (thin && !sparse(s)) continue;
            const Eigen::Matrix<double, 6, 1> b = basis(s.pixel);
            const double x = s.point.x() / s.point.z(), y = s.point.y() / s.point.z();
            for (int i = 0; i < 6; ++i) {
                for (int j = i; j < 6; ++j) normal(i, j) += b(i) * b(j);
                right(i, 0) += b(i) * x;
                right(i, 1) += b(i) * y;
            }
        }
        normal.triangularView<Eigen::StrictlyLower>() = normal.transpose();
        coefficients_ = normal.colPivHouseholderQr().solve(right);
        return coefficients_.allFinite();
    }

    // The ray (x, y, 1) through `pixel`.
    Eigen::Vector3d operator()(const Eigen::Vector2d& pixel) const {
        if (camera_) return camera_->ray(pixel);
        const Eigen::Vector2d xy = coefficients_.transpose() * basis(pixel);
        return {xy.x(), xy.y(), 1.0};
    }

private:
    Eigen::Matrix<double, 6, 1> basis(const Eigen::Vector2d& pixel) const {
        const Eigen::Vector2d d = (pixel - origin_) / radius_;
        Eigen::Matrix<double, 6, 1> b;
        b << 1, d.x(), d.y(), d.x() * d.x(), d.x() * d.y(), d.y() * d.y();
        return b;
    }

    const Pinhole* camera_;
    Eigen::Vector2d origin_;
    double radius_;
    Eigen::Matrix<double, 6, 2> coefficients_ = Eigen::Matrix<double, 6, 2>::Zero();
};

// The measured points within `radius` pixels of `pixel`, the plane through them and their rays.
struct Surface {
    Eigen::Vector3d normal;
    double offset = 0;
    Rays rays;

    Surface(const Pinhole* camera, const Eigen::Vector2d& pixel, double radius) : rays(camera, pixel, radius) {}

    bool measure(const PointsView& map, const Eigen::Vector2d& pixel, double radius) {
        const int width = map.width, height = map.height;
        const int x0 = std::max(0, int(std::floor(pixel.x() - radius))), x1 = std::min(width - 1, int(std::ceil(pixel.x() + radius)));
        const int y0 = std::max(0, int(std::floor(pixel.y() - radius))), y1 = std::min(height - 1, int(std::ceil(pixel.y() + radius)));
        std::vector<Sample> samples;
        if (x1 >= x0 && y1 >= y0) samples.reserve(std::size_t(x1 - x0 + 1) * std::size_t(y1 - y0 + 1));
        const double* points = map.points;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Eigen::Vector2d at(x, y);
                if ((at - pixel).squaredNorm() > radius * radius) continue;
                const double* p = points + 3 * (std::size_t(y) * width + x);
                if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || p[2] <= 0) continue;
                samples.push_back({Eigen::Vector3d(p[0], p[1], p[2]), at});
            }
        return rays.fit(samples) && fit_plane(samples, normal, offset);
    }

    // Where the ray through `pixel` meets the plane.
    bool point_at(const Eigen::Vector2d& pixel, Eigen::Vector3d& point) const {
        const Eigen::Vector3d ray = rays(pixel);
        const double along = normal.dot(ray);
        if (std::abs(along) < 1e-9) return false;
        point = ray * (offset / along);
        return point.allFinite() && point.z() > 0;
    }
};

}  // namespace

bool surface_point(const PointsView& map, const Eigen::Vector2d& pixel, double radius, const Pinhole* camera,
                   Eigen::Vector3d& point) {
    Surface surface(camera, pixel, radius);
    return surface.measure(map, pixel, radius) && surface.point_at(pixel, point);
}

bool surface_circle(const PointsView& map, const Eigen::Vector2d& centre, const Eigen::Matrix2d& shape, double radius,
                    const Pinhole* camera, SurfaceCircle& circle) {
    Surface surface(camera, centre, radius);
    if (!surface.measure(map, centre, radius)) return false;
    // Axes of the plane, and the outline's points in them.
    Eigen::Vector3d middle;
    if (!surface.point_at(centre, middle)) return false;
    const Eigen::Vector3d u = surface.normal.unitOrthogonal(), v = surface.normal.cross(u);
    // Algebraic circle fit x^2 + y^2 + a x + b y + c = 0 in the plane's axes about the middle.
    constexpr int kOutline = 64;
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    Eigen::Vector3d right = Eigen::Vector3d::Zero();
    for (int i = 0; i < kOutline; ++i) {
        const double phi = 2 * kPi * i / kOutline;
        Eigen::Vector3d p;
        if (!surface.point_at(centre + shape * Eigen::Vector2d(std::cos(phi), std::sin(phi)), p)) return false;
        const Eigen::Vector2d q((p - middle).dot(u), (p - middle).dot(v));
        const Eigen::Vector3d row(q.x(), q.y(), 1.0);
        normal += row * row.transpose();
        right -= row * q.squaredNorm();
    }
    const Eigen::Vector3d abc = normal.ldlt().solve(right);
    const Eigen::Vector2d in_plane = -abc.head<2>() / 2;
    const double radius2 = in_plane.squaredNorm() - abc(2);
    if (!abc.allFinite() || !(radius2 > 0)) return false;
    circle.centre = middle + in_plane.x() * u + in_plane.y() * v;
    circle.normal = surface.normal;
    circle.radius = std::sqrt(radius2);
    return true;
}

}  // namespace zemb
