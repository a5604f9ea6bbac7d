/*
 * Finds the scene's marker board in a measured point grid and fits the rigid transform from the
 * camera's frame to the board's. The board's true pose predicts which pixel sees each sample
 * position; the point measured there is kept if it lies near that truth, and the kept pairs go to
 * a least-squares fit. The result therefore carries the grid's measurement errors.
 */
#include "cameras/board_frame.h"

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "core/errors.h"
#include "world/lens.h"
#include "world/scene.h"

namespace zemb {
namespace {

constexpr double kSampleSpacing = 4.0;  // mm between the board samples
constexpr double kMatchDistance = 3.0;  // mm: a measured point this near the board's truth lies on it
// A rigid fit needs only three points off one line; 50 samples on the 4 mm spacing stand for about
// 800 square mm of visible board.
constexpr int kSamplesNeeded = 50;

const Shape* marker_board(const Scene& scene) {
    for (const Shape& shape : scene.shapes())
        if (shape.print && !shape.print->markers.empty()) return &shape;
    return nullptr;
}

}  // namespace

bool find_board(const char* op, const Scene& scene, const Eigen::Matrix4d& camera_in_world, const CameraModel& camera,
                const PointGrid& grid, Eigen::Matrix4d& board_from_camera) {
    const Shape* board = marker_board(scene);
    if (!board) return fail(Zemb::Error_NotFound, op, "the scene has no marker board");
    Eigen::Matrix4d face = board->pose;
    // Shifts the origin along the board's own z axis onto the printed face, so that z = 0 below
    // means on the print. Column 2 ends in 0, so the homogeneous 1 is kept.
    face.col(3) += face.col(2) * board->printed_face_z();
    const Eigen::Matrix4d face_in_camera = camera_in_world.inverse() * face;

    std::vector<Eigen::Vector3d> measured, on_board;
    const double half_x = board->size.x(), half_y = board->size.y();
    // Samples sit at the middle of their cells: a half width of 10 gives x = -8, -4, 0, 4 and 8.
    for (double y = -half_y + kSampleSpacing / 2; y < half_y; y += kSampleSpacing)
        for (double x = -half_x + kSampleSpacing / 2; x < half_x; x += kSampleSpacing) {
            const Eigen::Vector3d truth = (face_in_camera * Eigen::Vector4d(x, y, 0, 1)).head<3>();
            // A position at or behind the camera's plane has no meaningful projection.
            if (truth.z() <= 0) continue;
            const Eigen::Vector2d pixel = project(camera, truth);
            const long u = std::lround(pixel.x()), v = std::lround(pixel.y());
            if (u < 0 || v < 0 || u >= grid.width || v >= grid.height) continue;
            const std::size_t i = std::size_t(v) * grid.width + u;
            if (!grid.valid(i)) continue;
            const Eigen::Vector3d point(grid.points + 3 * i);
            if ((point - truth).norm() > kMatchDistance) continue;  // something else in front of the board
            // The point measured at this pixel, and where the pixel's ray meets the board's face.
            const Eigen::Vector3d local = (face_in_camera.inverse() * point.homogeneous()).head<3>();
            measured.push_back(point);
            // Dropping z leaves the point's height off the face as an error for the fit to spread.
            // With z kept, the pairs would differ by exactly the true pose, and the fit would
            // return that whatever the measurement.
            on_board.push_back(Eigen::Vector3d(local.x(), local.y(), 0));
        }
    if (int(measured.size()) < kSamplesNeeded)
        return fail(Zemb::Error_NotFound, op,
                    "the marker board is not in view: " + std::to_string(measured.size()) + " of the " +
                        std::to_string(kSamplesNeeded) + " board points needed are measured");
    Eigen::Matrix3Xd from(3, measured.size()), to(3, measured.size());
    for (std::size_t k = 0; k < measured.size(); ++k) {
        from.col(k) = measured[k];
        to.col(k) = on_board[k];
    }
    // Scaling is off: both sides are in mm, and a free scale would absorb depth errors.
    board_from_camera = Eigen::umeyama(from, to, false);
    return true;
}

}  // namespace zemb
