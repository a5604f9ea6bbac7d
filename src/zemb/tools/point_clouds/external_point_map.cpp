// A point map as an external camera sees it.
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Core>

#include "point_maps/point_map_data.h"
#include "tools/poses/pinhole.h"
#include "zemb/tools.h"

namespace Zemb {

// Moves each finite point by the extrinsic matrix, projects it through the lens and writes it at
// the nearest pixel of a new map. The stored coordinates are in the external camera's frame. Every
// failure returns a default PointMap.
PointMap GetExternalCameraPointMap(const PointMap& map, int width, int height, const float* intrinsics9,
                                   const float* distortion5, const float* extrinsics16) {
    const char* op = "GetExternalCameraPointMap";
    std::shared_ptr<zemb::PointMapData> source = zemb::point_map_store().find(op, map);
    if (!source) return PointMap();
    zemb::Pinhole camera;
    if (!zemb::Pinhole::from(intrinsics9, distortion5, camera))
        return zemb::fail(Error_InvalidArgument, op, "the camera matrix and distortion describe no camera"), PointMap();
    if (!extrinsics16) return zemb::fail(Error_InvalidArgument, op, "the extrinsic matrix is needed"), PointMap();
    Eigen::Matrix4d extrinsic;
    // The input is row-major: extrinsics16[7] goes to row 1, column 3, the y translation.
    for (int i = 0; i < 16; ++i) extrinsic(i / 4, i % 4) = extrinsics16[i];
    if (!extrinsic.allFinite()) return zemb::fail(Error_InvalidArgument, op, "the extrinsic matrix is not finite"), PointMap();
    std::shared_ptr<zemb::PointMapData> made =
        zemb::make_point_map(op, PointMapType::PointsOnly, Size(width, height));
    if (!made) return PointMap();
    // Every point splats to its nearest pixel; where several land, the nearest to the camera wins.
    std::vector<double> nearest(std::size_t(width) * height, std::numeric_limits<double>::infinity());
    // Only the top three rows take part; the bottom row merely has to be finite.
    const Eigen::Matrix3d rotation = extrinsic.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = extrinsic.topRightCorner<3, 1>();
    const double* points = source->point_data();
    double* out = made->point_data();
    const std::size_t count = source->values() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Vector3d p(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        if (!p.allFinite()) continue;
        const Eigen::Vector3d q = rotation * p + translation;
        // Points at or behind the camera have no image, and z must not be zero in the division
        // below.
        if (!(q.z() > 0)) continue;
        const Eigen::Vector2d xy = q.head<2>() / q.z();
        // Past the fold the distortion polynomial turns back, so a point far outside the view
        // could land on a pixel inside the image.
        if (!camera.within_fold(xy)) continue;
        const Eigen::Vector2d pixel = camera.to_pixel(camera.distort(xy));
        const double u = std::round(pixel.x()), v = std::round(pixel.y());
        // Tested as doubles because converting a negative, NaN or huge value to an index is
        // undefined. At width 640, x = 639.6 rounds to 640 and is dropped.
        if (!(u >= 0 && v >= 0 && u < width && v < height)) continue;
        const std::size_t at = std::size_t(v) * width + std::size_t(u);
        // At equal depth the point that came first stays.
        if (q.z() >= nearest[at]) continue;
        nearest[at] = q.z();
        out[3 * at] = q.x(), out[3 * at + 1] = q.y(), out[3 * at + 2] = q.z();
    }
    return zemb::publish(std::move(made));
}

}  // namespace Zemb
