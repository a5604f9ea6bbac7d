#include "tools/surface_point.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Dense>

namespace zemb {

namespace {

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

// The ray through `pixel` from the directions of the points around it: x/z and y/z of a point are
// smooth functions of its pixel position, fitted here as quadratics in the offset from `pixel`.
bool ray_from_points(const std::vector<Sample>& samples, const Eigen::Vector2d& pixel, double radius,
                     Eigen::Vector3d& ray) {
    if (int(samples.size()) < kMinPoints) return false;
    Eigen::MatrixXd design(samples.size(), 6);
    Eigen::MatrixXd targets(samples.size(), 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Eigen::Vector2d d = (samples[i].pixel - pixel) / radius;
        design.row(i) << 1, d.x(), d.y(), d.x() * d.x(), d.x() * d.y(), d.y() * d.y();
        targets.row(i) << samples[i].point.x() / samples[i].point.z(), samples[i].point.y() / samples[i].point.z();
    }
    const Eigen::MatrixXd coefficients = design.colPivHouseholderQr().solve(targets);
    ray = Eigen::Vector3d(coefficients(0, 0), coefficients(0, 1), 1.0);
    return ray.allFinite();
}

}  // namespace

bool surface_point(const PointMapData& map, const Eigen::Vector2d& pixel, double radius, const Pinhole* camera,
                   Eigen::Vector3d& point) {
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
    Eigen::Vector3d ray;
    if (camera) ray = camera->ray(pixel);
    else if (!ray_from_points(samples, pixel, radius, ray)) return false;
    Eigen::Vector3d normal;
    double offset;
    if (!fit_plane(samples, normal, offset)) return false;
    const double along = normal.dot(ray);
    if (std::abs(along) < 1e-9) return false;
    point = ray * (offset / along);
    return point.allFinite() && point.z() > 0;
}

}  // namespace zemb
