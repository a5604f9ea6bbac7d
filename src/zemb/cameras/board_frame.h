// The marker board's frame as a capture sees it: the camera-frame points measured on the board's
// printed face, matched to where they lie on the board, give the board's pose by a least-squares fit.
#pragma once

#include <Eigen/Core>

#include "cameras/point_filters.h"
#include "system/device_model.h"

namespace zemb {

class Scene;

// `board_from_camera` takes camera-frame points into the board's frame (origin at the centre of its
// printed face, z out of it). False with Error_NotFound for `op` when the scene has no marker board or
// too little of it is measured in `grid`.
bool find_board(const char* op, const Scene& scene, const Eigen::Matrix4d& camera_in_world, const CameraModel& camera,
                const PointGrid& grid, Eigen::Matrix4d& board_from_camera);

}  // namespace zemb
