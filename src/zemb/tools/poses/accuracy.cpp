// The accuracy test on the circle-grid plate.
#include <cmath>
#include <string>

#include <Eigen/Dense>

#include "tools/markers/circle_grid.h"
#include "tools/point_clouds/point_spread.h"
#include "tools/poses/marker_points.h"
#include "tools/poses/surface_point.h"
#include "tools/status.h"
#include "zemb/system.h"
#include "zemb/tools.h"

namespace zemb {

namespace {

// RMS of the measured distances between row and column neighbours against the nominal spacing.
double spacing_error(const std::vector<Eigen::Vector3d>& centres, int columns, int rows, double spacing) {
    double sum = 0;
    int pairs = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Centres are stored row by row, so circle (r, c) is at r * columns + c.
            const Eigen::Vector3d& p = centres[std::size_t(r) * columns + c];
            // Each circle looks only right and down, so every neighbouring pair counts once: 3
            // columns by 2 rows give 4 pairs along the rows and 3 down the columns, 7 in all.
            if (c + 1 < columns) sum += std::pow((centres[std::size_t(r) * columns + c + 1] - p).norm() - spacing, 2), ++pairs;
            if (r + 1 < rows) sum += std::pow((centres[std::size_t(r + 1) * columns + c] - p).norm() - spacing, 2), ++pairs;
        }
    // TestAccuracy refuses grids below 2 x 2, so pairs is not zero here.
    return std::sqrt(sum / pairs);
}

// RMS distance of the centres from their least-squares plane.
double flatness(const std::vector<Eigen::Vector3d>& centres) {
    // The smallest scatter eigenvalue is the sum of squared distances from the best plane; divided
    // by the count and rooted it is the RMS. Rounding can make it slightly negative for a perfect
    // plane, hence the max before the root.
    return std::sqrt(std::max(0.0, scatter_eigenvalues(centres)(0)) / double(centres.size()));
}

}  // namespace

}  // namespace zemb

namespace Zemb {

// Finds the grid in the image, places each circle on the measured surface, then compares the 3-D
// centres with the nominal spacing and with their best plane. Returns 0 on success. centres_2d
// takes two floats per circle and centres_3d three, in the order of the grid; the two RMS results
// are written only when every circle was measured.
int TestAccuracy(const Image& image, const PointMap& map, const float* intrinsics9, const float* distortion5,
                 int columns, int rows, float spacing_mm, float* centres_2d, float* centres_3d, float& spacing_rms_mm,
                 float& flatness_mm) {
    const char* op = "TestAccuracy";
    // The product is taken in 64 bits, since two large int sizes could overflow before the
    // comparison.
    if (columns < 2 || rows < 2 || std::int64_t(columns) * rows > kMaxCodedCircleMarkers * 100)
        return zemb::failure(Error_InvalidArgument, op,
                             "a grid of " + std::to_string(columns) + " x " + std::to_string(rows) + " circles is not usable");
    // The negated comparison also rejects NaN; isfinite rejects infinity.
    if (!(spacing_mm > 0) || !std::isfinite(spacing_mm))
        return zemb::failure(Error_InvalidArgument, op, "the circle spacing must be positive");
    if (!centres_2d || !centres_3d) return zemb::failure(Error_InvalidArgument, op, "the result buffers are needed");
    zemb::Pinhole camera;
    // The intrinsics are optional: without them surface_circle gets a null camera.
    const bool calibrated = intrinsics9 != nullptr;
    if (calibrated && !zemb::Pinhole::from(intrinsics9, distortion5, camera))
        return zemb::failure(Error_InvalidArgument, op, "the camera matrix and distortion describe no camera");
    zemb::GreyImage grey;
    std::shared_ptr<zemb::PointMapData> points;
    if (!zemb::image_and_map(op, image, map, grey, points)) return GetLastError();
    const std::vector<zemb::Blob> circles = zemb::find_circle_grid(grey, columns, rows);
    if (circles.empty())
        return zemb::failure(Error_NotFound, op,
                             "no grid of " + std::to_string(columns) + " x " + std::to_string(rows) + " circles in the image");
    std::vector<Eigen::Vector3d> centres(circles.size());
    bool measured = true;
    for (std::size_t i = 0; i < circles.size(); ++i) {
        const zemb::Blob& circle = circles[i];
        // The columns of shape are the two half-axes in pixels, in no assumed order, so the longer
        // one is taken. A semi-major axis of 10 pixels gives a reach of 25 for the surface below.
        const double semi_major = std::max(circle.shape.col(0).norm(), circle.shape.col(1).norm());
        // The circle's outline carried onto the plate around it (neighbouring circles lie on the same
        // plate): its centre there, which perspective does not shift as it shifts the ellipse's.
        zemb::SurfaceCircle found;
        // A circle without a surface gets a NaN centre and the loop goes on, so the caller still
        // receives all the 2-D centres and the 3-D centres that could be measured.
        if (zemb::surface_circle(*points, circle.centre, circle.shape, 2.5 * semi_major, calibrated ? &camera : nullptr, found))
            centres[i] = found.centre;
        else
            centres[i].setConstant(std::nan("")), measured = false;
        centres_2d[2 * i] = float(circle.centre.x());
        centres_2d[2 * i + 1] = float(circle.centre.y());
        for (int k = 0; k < 3; ++k) centres_3d[3 * i + k] = float(centres[i](k));
    }
    // Checked after the loop, when both buffers are filled. One NaN centre would turn both RMS
    // values into NaN.
    if (!measured) return zemb::failure(Error_NoData, op, "the surface around a circle was not measured");
    spacing_rms_mm = float(zemb::spacing_error(centres, columns, rows, spacing_mm));
    flatness_mm = float(zemb::flatness(centres));
    zemb::succeed();
    return 0;
}

}  // namespace Zemb
