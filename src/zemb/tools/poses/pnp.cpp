/*
 * Estimates a camera pose from matched circles and pixels in two stages: a linear solve on
 * undistorted rays gives a start, then damped least squares lowers the pixel error through the
 * full camera model. solve_pnp drives both; the linear stage runs in the first round, and later
 * rounds start from the pose the previous one left. Flat and solid point sets take different
 * linear equations. The refinement and the outlier test share one residual function, so pairs are
 * judged by the same error that was minimised.
 */
#include "tools/poses/pnp.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <Eigen/Dense>
#include <Eigen/Geometry>

namespace zemb {

namespace {

// U V^T is the orthogonal matrix closest to m. If it is a reflection, the third column of U is
// flipped: singular values come in descending order, so that column belongs to the smallest and
// the change costs least.
Eigen::Matrix3d nearest_rotation(const Eigen::Matrix3d& m) {
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d r = svd.matrixU() * svd.matrixV().transpose();
    if (r.determinant() < 0) {
        Eigen::Matrix3d u = svd.matrixU();
        u.col(2) *= -1;
        r = u * svd.matrixV().transpose();
    }
    return r;
}

// Points (nearly) on one plane: the plane's frame, its homography to the rays, and its decomposition.
bool planar_pose(const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector2d>& rays,
                 const Eigen::Vector3d& mean, const Eigen::Matrix3d& axes, CameraPose& pose) {
    const std::size_t n = points.size();
    Eigen::MatrixXd a(2 * n, 9);
    for (std::size_t i = 0; i < n; ++i) {
        // The last column of `axes` is the plane's normal, so local.z() is the small distance off
        // the plane and is dropped. Each point then gives two equations, ray = (H x).xy / (H x).z
        // multiplied out to be linear in H.
        const Eigen::Vector3d local = axes.transpose() * (points[i] - mean);
        const Eigen::Vector3d x(local.x(), local.y(), 1.0);
        a.row(2 * i) << x.transpose(), Eigen::RowVector3d::Zero(), -rays[i].x() * x.transpose();
        a.row(2 * i + 1) << Eigen::RowVector3d::Zero(), x.transpose(), -rays[i].y() * x.transpose();
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    // The right singular vector of the smallest singular value minimises |a h| for unit h. Its
    // scale and sign are arbitrary and are settled below.
    const Eigen::VectorXd h = svd.matrixV().col(8);
    Eigen::Matrix3d homography;
    homography << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8);
    // The first two columns should be unit vectors of a rotation, so their mean length is brought
    // to 1: lengths 0.004 and 0.006 give a scale of 200 and become 0.8 and 1.2.
    double scale = 2.0 / (homography.col(0).norm() + homography.col(1).norm());
    if (homography(2, 2) * scale < 0) scale = -scale;  // the plane's origin lies in front of the camera
    homography *= scale;
    Eigen::Matrix3d in_plane;
    in_plane.col(0) = homography.col(0);
    in_plane.col(1) = homography.col(1);
    in_plane.col(2) = homography.col(0).cross(homography.col(1));
    const Eigen::Matrix3d plane_rotation = nearest_rotation(in_plane);
    pose.rotation = plane_rotation * axes.transpose();
    // Column 2 is where the plane's origin, the mean point, lies in the camera frame; taking off
    // the rotated mean leaves the translation for the points' own frame.
    pose.translation = homography.col(2) - pose.rotation * mean;
    return pose.rotation.allFinite() && pose.translation.allFinite();
}

bool linear_pose(const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector2d>& rays,
                 CameraPose& pose) {
    const std::size_t n = points.size();
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& p : points) mean += p;
    mean /= double(n);
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const auto& p : points) scatter += (p - mean) * (p - mean).transpose();
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(scatter);
    // Thickness of the point set against its extent: a set close to one plane leaves the general linear
    // estimate undetermined.
    Eigen::Matrix3d axes = eigen.eigenvectors().rowwise().reverse();
    // Eigenvectors may form a left-handed set; planar_pose multiplies by these axes, and a
    // reflection here would end up in the pose's rotation.
    if (axes.determinant() < 0) axes.col(2) *= -1;
    // Eigenvalues are squared lengths, so 1e-4 means a thickness under 1/100 of the extent: a set
    // with a deviation of 50 along its longest axis counts as flat below 0.5.
    if (eigen.eigenvalues()(0) < 1e-4 * eigen.eigenvalues()(2)) return planar_pose(points, rays, mean, axes, pose);
    // Centring and dividing by the spread brings the coordinates near 1, like the constant column,
    // which keeps the linear system well conditioned.
    const double spread = std::sqrt(eigen.eigenvalues()(2) / double(n));
    Eigen::MatrixXd a(2 * n, 12);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector4d x((points[i] - mean).x() / spread, (points[i] - mean).y() / spread,
                                (points[i] - mean).z() / spread, 1.0);
        a.row(2 * i) << x.transpose(), Eigen::RowVector4d::Zero(), -rays[i].x() * x.transpose();
        a.row(2 * i + 1) << Eigen::RowVector4d::Zero(), x.transpose(), -rays[i].y() * x.transpose();
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd v = svd.matrixV().col(11);
    Eigen::Matrix<double, 3, 4> p;
    p << v.segment<4>(0).transpose(), v.segment<4>(4).transpose(), v.segment<4>(8).transpose();
    // p = s [R | R mean + t] for the normalised points; det R = 1 fixes the scale s with its sign.
    const Eigen::Matrix3d m = p.leftCols<3>() / spread;
    // The determinant of s R is s^3, and the cube root keeps its sign. For m = -0.5 R it is
    // -0.125, the scale is -0.5 and m / scale is R again, so the singular vector's arbitrary sign
    // needs no separate test.
    const double scale = std::cbrt(m.determinant());
    if (scale == 0) return false;
    pose.rotation = nearest_rotation(m / scale);
    pose.translation = p.col(3) / scale - pose.rotation * mean;
    return pose.rotation.allFinite() && pose.translation.allFinite();
}

Eigen::Matrix3d rotation_of(const Eigen::Vector3d& w) {
    const double angle = w.norm();
    // A zero vector has no axis, and w / angle would divide by zero.
    if (angle < 1e-15) return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, w / angle).toRotationMatrix();
}

// What is measured of a target in the image: the projection of a point, or the area centroid of a
// circle's image (radius > 0), computed as the centroid of the polygon its projected outline makes.
Eigen::Vector2d image_of(const SurfaceCircle& target, const Pinhole& camera, const Eigen::Matrix3d& rotation,
                         const Eigen::Vector3d& translation, bool& visible) {
    const Eigen::Vector3d centre = rotation * target.centre + translation;
    visible = centre.z() > 0;
    if (!visible) return Eigen::Vector2d::Zero();
    const Eigen::Vector2d middle = camera.project(centre);
    if (target.radius <= 0) return middle;
    const Eigen::Vector3d normal = rotation * target.normal;
    // u and v span the circle's plane, both as long as the radius; this relies on target.normal
    // being a unit vector.
    const Eigen::Vector3d u = normal.unitOrthogonal() * target.radius, v = normal.cross(u);
    constexpr int kOutline = 64;
    constexpr double kPi = 3.14159265358979323846;
    std::array<Eigen::Vector2d, kOutline> outline;
    for (int i = 0; i < kOutline; ++i) {
        const double phi = 2 * kPi * i / kOutline;
        const Eigen::Vector3d p = centre + std::cos(phi) * u + std::sin(phi) * v;
        // One outline point at or behind the camera plane has no projection, so the whole target
        // counts as not visible.
        if (p.z() <= 0) return visible = false, Eigen::Vector2d::Zero();
        outline[i] = camera.project(p) - middle;
    }
    double area = 0;
    Eigen::Vector2d moment = Eigen::Vector2d::Zero();
    for (int i = 0; i < kOutline; ++i) {
        const Eigen::Vector2d& a = outline[i];
        const Eigen::Vector2d& b = outline[(i + 1) % kOutline];
        const double cross = a.x() * b.y() - b.x() * a.y();
        // `area` gathers twice the signed area, so the centroid is moment / (3 * area), and the
        // outline's direction cancels out. A unit square from the origin gives area 2 and moment
        // (3, 3), hence (0.5, 0.5). An image with almost no area falls back to the projected
        // centre.
        area += cross;
        moment += cross * (a + b);
    }
    return std::abs(area) > 1e-12 ? Eigen::Vector2d(middle + moment / (3 * area)) : middle;
}

// Reprojection residuals (2 per pair) of a pose.
Eigen::VectorXd residuals(const std::vector<SurfaceCircle>& targets, const std::vector<Eigen::Vector2d>& pixels,
                          const Pinhole& camera, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation) {
    Eigen::VectorXd r(2 * targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        bool visible = false;
        const Eigen::Vector2d seen = image_of(targets[i], camera, rotation, translation, visible);
        // The huge constant makes a step that pushes a target behind the camera raise the cost, so
        // refine turns it down.
        r.segment<2>(2 * i) = visible ? Eigen::Vector2d(seen - pixels[i]) : Eigen::Vector2d(1e6, 1e6);
    }
    return r;
}

// Levenberg-Marquardt over a rotation increment (applied on the left) and the translation.
void refine(const std::vector<SurfaceCircle>& points, const std::vector<Eigen::Vector2d>& pixels,
            const Pinhole& camera, CameraPose& pose) {
    double lambda = 1e-3;
    Eigen::VectorXd r = residuals(points, pixels, camera, pose.rotation, pose.translation);
    double cost = r.squaredNorm();
    for (int iteration = 0; iteration < 100; ++iteration) {
        Eigen::MatrixXd jacobian(r.size(), 6);
        for (int k = 0; k < 6; ++k) {
            // Forward-difference steps: radians for the rotation, and for the translation a length
            // that grows with the camera's distance.
            const double h = k < 3 ? 1e-7 : 1e-6 * std::max(1.0, pose.translation.norm());
            Eigen::Vector3d w = Eigen::Vector3d::Zero(), dt = Eigen::Vector3d::Zero();
            (k < 3 ? w : dt)(k % 3) = h;
            const Eigen::Matrix3d turned = rotation_of(w) * pose.rotation;
            // The increment turns the translation too, that is, it rotates about the camera's
            // centre. The trial pose below must be composed in the same way, or the derivatives
            // would not belong to the step.
            jacobian.col(k) = (residuals(points, pixels, camera, turned, rotation_of(w) * pose.translation + dt) - r) / h;
        }
        const Eigen::Matrix<double, 6, 6> normal = jacobian.transpose() * jacobian;
        const Eigen::Matrix<double, 6, 1> gradient = jacobian.transpose() * r;
        bool improved = false;
        for (int attempt = 0; attempt < 10 && !improved; ++attempt) {
            Eigen::Matrix<double, 6, 6> damped = normal;
            // Scaling the diagonal instead of adding a constant damps each unknown in its own
            // units, as radians and lengths are mixed here.
            damped.diagonal() *= 1 + lambda;
            const Eigen::Matrix<double, 6, 1> step = -damped.ldlt().solve(gradient);
            const Eigen::Matrix3d turn = rotation_of(step.head<3>());
            const Eigen::Matrix3d rotation = turn * pose.rotation;
            const Eigen::Vector3d translation = turn * pose.translation + step.tail<3>();
            const Eigen::VectorXd next = residuals(points, pixels, camera, rotation, translation);
            // A cost that is NaN fails this comparison as well, so such a step is rejected and the
            // damping raised.
            if (next.squaredNorm() < cost) {
                const double gain = cost - next.squaredNorm();
                pose.rotation = rotation, pose.translation = translation, r = next;
                cost = next.squaredNorm();
                lambda = std::max(lambda / 10, 1e-12);
                improved = true;
                if (gain < 1e-14 * std::max(cost, 1e-30) || step.norm() < 1e-14) return;
            } else {
                // A stronger damping gives a shorter step; the retry reuses the same derivatives
                // because the pose has not moved.
                lambda *= 10;
            }
        }
        // Ten rejected steps in a row end the search with the last accepted pose.
        if (!improved) return;
    }
}

}  // namespace

// targets_in[i] and pixels_in[i] form a pair, so there must be a pixel for each target. On false,
// `pose` may already have been written.
bool solve_pnp(const std::vector<SurfaceCircle>& targets_in, const std::vector<Eigen::Vector2d>& pixels_in,
               const Pinhole& camera, CameraPose& pose) {
    std::vector<SurfaceCircle> targets = targets_in;
    std::vector<Eigen::Vector2d> pixels = pixels_in;
    for (int round = 0; round < 5; ++round) {
        if (targets.size() < 6) return false;
        if (round == 0) {
            // The start treats every circle as its centre point and ignores the centroid shift;
            // refine accounts for it.
            std::vector<Eigen::Vector3d> points;
            std::vector<Eigen::Vector2d> rays;
            for (const auto& t : targets) points.push_back(t.centre);
            for (const auto& p : pixels) rays.push_back(camera.ray(p).head<2>());
            if (!linear_pose(points, rays, pose)) return false;
        }
        refine(targets, pixels, camera, pose);
        const Eigen::VectorXd r = residuals(targets, pixels, camera, pose.rotation, pose.translation);
        std::vector<double> errors(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) errors[i] = r.segment<2>(2 * i).norm();
        // The mean is over pairs, not coordinates: a single pair off by (3, 4) pixels gives 5.
        pose.rms_px = std::sqrt(r.squaredNorm() / double(targets.size()));
        pose.kept = int(targets.size());
        std::vector<double> sorted = errors;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        // 1.4826 turns a median deviation into a standard deviation for normal noise. A median of
        // 0.2 px gives a limit of about 1.19 px; one of 0.05 gives 0.30, raised to 0.5 so that a
        // very good fit does not shed sound pairs.
        const double limit = std::max(4 * 1.4826 * sorted[sorted.size() / 2], 0.5);
        std::vector<SurfaceCircle> kept_targets;
        std::vector<Eigen::Vector2d> kept_pixels;
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (errors[i] <= limit) kept_targets.push_back(targets[i]), kept_pixels.push_back(pixels[i]);
        // With nothing dropped, another round would refine the same pairs again.
        if (kept_targets.size() == targets.size()) break;
        targets.swap(kept_targets);
        pixels.swap(kept_pixels);
    }
    return pose.rotation.allFinite() && pose.translation.allFinite() && pose.kept >= 6;
}

}  // namespace zemb
