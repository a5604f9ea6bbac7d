#include "tools/surface_point.h"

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
    for (int round = 0; round < 2; ++round) {
        if (int(samples.size()) < kMinPoints) return false;
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const Sample& s : samples) mean += s.point;
        mean /= double(samples.size());
        Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
        for (const Sample& s : samples) scatter += (s.point - mean) * (s.point - mean).transpose();
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(scatter);
        normal = eigen.eigenvectors().col(0);
        offset = normal.dot(mean);
        if (round == 1) break;
        std::vector<double> distances;
        for (const Sample& s : samples) distances.push_back(std::abs(normal.dot(s.point) - offset));
        std::vector<double> sorted = distances;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double limit = std::max(3 * 1.4826 * sorted[sorted.size() / 2], 0.01);
        std::vector<Sample> kept;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (distances[i] <= limit) kept.push_back(samples[i]);
        samples.swap(kept);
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
        Eigen::MatrixXd design(samples.size(), 6);
        Eigen::MatrixXd targets(samples.size(), 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            design.row(i) = basis(samples[i].pixel).transpose();
            targets.row(i) << samples[i].point.x() / samples[i].point.z(), samples[i].point.y() / samples[i].point.z();
        }
        coefficients_ = design.colPivHouseholderQr().solve(targets);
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

    bool measure(const PointMapData& map, const Eigen::Vector2d& pixel, double radius) {
        const int width = map.size.width, height = map.size.height;
        const int x0 = std::max(0, int(std::floor(pixel.x() - radius))), x1 = std::min(width - 1, int(std::ceil(pixel.x() + radius)));
        const int y0 = std::max(0, int(std::floor(pixel.y() - radius))), y1 = std::min(height - 1, int(std::ceil(pixel.y() + radius)));
        std::vector<Sample> samples;
        const double* points = map.point_data();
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

bool surface_point(const PointMapData& map, const Eigen::Vector2d& pixel, double radius, const Pinhole* camera,
                   Eigen::Vector3d& point) {
    Surface surface(camera, pixel, radius);
    return surface.measure(map, pixel, radius) && surface.point_at(pixel, point);
}

bool surface_circle(const PointMapData& map, const Eigen::Vector2d& centre, const Eigen::Matrix2d& shape, double radius,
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
