// Coded markers located in 3-D: detected in a camera's image, placed on its point map.
#pragma once

#include <map>

#include <Eigen/Core>

#include "markers/marker_family.h"
#include "point_maps/point_map_data.h"
#include "tools/markers/grey_image.h"
#include "tools/poses/pinhole.h"
#include "tools/poses/surface_point.h"

namespace zemb {

// By code: the dots of the markers found in `image`, located on the measured surface of `map` (same size
// as the image) as circles in the map's frame. A code found twice is left out: which one a match would
// mean is unknown.
std::map<int, SurfaceCircle> marker_points(const GreyImage& image, const PointsView& map, const MarkerFamily& family,
                                           const Pinhole* camera = nullptr);

// By code: the centres of the dots' ellipses found in `image` (where the dots' images have their area
// centroids, which perspective moves off the image of the printed centre), codes found twice left out.
std::map<int, Eigen::Vector2d> marker_dot_centres(const GreyImage& image, const MarkerFamily& family);

// The image and point map named by two handles, checked to be of one size; false with the error set for
// `op` otherwise.
bool image_and_map(const char* op, Zemb::HandleValue image, Zemb::HandleValue map, GreyImage& grey,
                   std::shared_ptr<PointMapData>& points);

// The codes present in both.
template <typename A, typename B>
std::vector<int> common_codes(const std::map<int, A>& a, const std::map<int, B>& b) {
    std::vector<int> codes;
    for (const auto& entry : a)
        if (b.count(entry.first)) codes.push_back(entry.first);
    return codes;
}

}  // namespace zemb
