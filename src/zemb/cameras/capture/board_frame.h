// The marker board's frame as a capture measures it: the coded markers read in the capture's own
// image, placed in 3-D on its own points, and the board layouts the camera knows (the scene's boards)
// fitted to them. Whichever board is readable is the one found; nothing is taken from the scene's truth
// but the layouts, so the frame carries the capture's measurement error.
#pragma once

#include <Eigen/Core>

#include "cameras/capture/point_filters.h"
#include "system/device_model.h"

namespace zemb {

class Scene;

// `board_from_camera` takes camera-frame points into the board's frame (origin at the centre of its
// printed face, z out of it). `image` is the capture's (`channels` 1 or 3, the sensor's size), `grid`
// its points in the frame of `camera`. False with Error_NotFound for `op` when no board of the scene is
// readable: fewer than three of its markers (not on one line) both read in the image and measured.
bool find_board(const char* op, const Scene& scene, const CameraModel& camera, const unsigned char* image, int channels,
                const PointGrid& grid, Eigen::Matrix4d& board_from_camera);

}  // namespace zemb
