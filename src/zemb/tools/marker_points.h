// Coded markers located in 3-D: detected in a camera's image, placed on its point map.
#pragma once

#include <map>

#include <Eigen/Core>

#include "markers/marker_family.h"
#include "point_maps/point_map_data.h"
#include "tools/grey_image.h"
#include "tools/pinhole.h"

namespace zemb {

// Each marker's image position and 3-D centre in the camera's frame.
struct MarkerPoint {
    Eigen::Vector2d pixel;
    Eigen::Vector3d point;
};

// By code: the markers found in `image` whose centre lies on the measured surface of `map` (same size as
// the image). A code found twice is left out: which one a match would mean is unknown.
std::map<int, MarkerPoint> marker_points(const GreyImage& image, const PointMapData& map, const MarkerFamily& family,
                                         const Pinhole* camera = nullptr);

// By code: the image positions of the markers found in `image`, codes found twice left out.
std::map<int, Eigen::Vector2d> marker_pixels(const GreyImage& image, const MarkerFamily& family);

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
