#include "cameras/capture/board_frame.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "core/errors.h"
#include "tools/markers/grey_image.h"
#include "tools/point_clouds/point_spread.h"
#include "tools/poses/marker_points.h"
#include "tools/poses/rigid_fit.h"
#include "world/scene/scene.h"

namespace zemb {
namespace {

constexpr int kMarkersNeeded = 3;
// Markers closer to one line than this (mm, the spread of their layout across it) leave the board's
// rotation about that line unknown.
constexpr double kLeastSpread = 5.0;
// mm: a marker measured this far from where the fitted layout puts it is not the layout's (a board
// printed with the same codes elsewhere); at least this, more where the measurement is noisier.
constexpr double kMarkerTolerance = 1.0;

// A board the capture measured: its markers matched to where the layout prints them, and the fit.
struct BoardFit {
    const Shape* board = nullptr;
    RigidMotion camera_to_board;
    int markers = 0;  // read and measured
};

bool same_family(const MarkerFamily& a, const MarkerFamily& b) {
    return a.sectors == b.sectors && a.r1 == b.r1 && a.r2 == b.r2;
}

// Whether points spread in two directions, so that a rigid fit to them is determined.
bool spread_out(const std::vector<Eigen::Vector3d>& points) {
    return std::sqrt(std::max(0.0, scatter_eigenvalues(points)(1)) / double(points.size())) >= kLeastSpread;
}

// The layout of `board` fitted to the markers measured by code; false when too few match.
bool fit_layout(const Shape& board, const std::map<int, SurfaceCircle>& measured, BoardFit& fit) {
    std::vector<Eigen::Vector3d> in_camera, on_board;
    for (const PrintedMarker& printed : board.print->markers) {
        const auto found = measured.find(printed.code);
        if (found == measured.end()) continue;
        in_camera.push_back(found->second.centre);
        on_board.push_back(Eigen::Vector3d(printed.centre.x(), printed.centre.y(), 0));
    }
    if (int(in_camera.size()) < kMarkersNeeded || !spread_out(on_board)) return false;
    fit.board = &board;
    if (!fit_rigid(in_camera, on_board, kMarkerTolerance, fit.camera_to_board)) return false;
    fit.markers = fit.camera_to_board.kept;
    return fit.markers >= kMarkersNeeded;
}

}  // namespace

bool find_board(const char* op, const Scene& scene, const CameraModel& camera, const unsigned char* image, int channels,
                const PointGrid& grid, Eigen::Matrix4d& board_from_camera) {
    std::vector<std::uint8_t> converted;
    if (channels == 3) {
        converted.resize(grid.size());
        grey_from_colour(image, converted.size(), converted.data());
        image = converted.data();
    }
    const GreyImage grey = grey_image(image, grid.width, grid.height);
    const PointsView points(grid.width, grid.height, grid.points);
    Pinhole lens;
    lens.fx = camera.fx, lens.fy = camera.fy, lens.cx = camera.cx, lens.cy = camera.cy;
    std::copy(camera.distortion.begin(), camera.distortion.end(), lens.k.begin());

    // The markers each family prints, read once per family.
    std::vector<std::pair<MarkerFamily, std::map<int, SurfaceCircle>>> read;
    BoardFit best;
    int boards = 0, most_markers = 0;
    for (const Shape& shape : scene.shapes()) {
        if (!shape.print || shape.print->markers.empty()) continue;
        ++boards;
        const MarkerFamily& family = shape.print->family;
        auto known = std::find_if(read.begin(), read.end(), [&](const auto& r) { return same_family(r.first, family); });
        if (known == read.end()) known = read.emplace(read.end(), family, marker_points(grey, points, family, &lens));
        most_markers = std::max(most_markers, int(known->second.size()));
        BoardFit fit;
        if (fit_layout(shape, known->second, fit) &&
            (fit.markers > best.markers || (fit.markers == best.markers && fit.camera_to_board.rms < best.camera_to_board.rms)))
            best = fit;
    }
    if (!boards) return fail(Zemb::Error_NotFound, op, "the scene has no marker board");
    if (!best.board)
        return fail(Zemb::Error_NotFound, op,
                    "the marker board is not in view: " + std::to_string(most_markers) +
                        " coded markers read and measured in the capture, a board needs " +
                        std::to_string(kMarkersNeeded) + " of its own, not on one line");
    board_from_camera.setIdentity();
    board_from_camera.topLeftCorner<3, 3>() = best.camera_to_board.rotation;
    board_from_camera.topRightCorner<3, 1>() = best.camera_to_board.translation;
    return true;
}

}  // namespace zemb
