/*
 * Turns marker detections into positions keyed by code. Both lookups first drop repeated codes
 * through unique_markers; marker_points then places each dot on the measured surface, while
 * marker_dot_centres stays in pixels. image_and_map prepares their input by resolving the two
 * handles and comparing sizes.
 */
#include "tools/poses/marker_points.h"

#include <set>
#include <string>

#include "tools/markers/marker_detector.h"

namespace zemb {

namespace {

// The detections of `image` whose code appears once.
std::vector<FoundMarker> unique_markers(const GreyImage& image, const MarkerFamily& family) {
    std::vector<FoundMarker> found = detect_markers(image, family);
    // Counting needs a full pass first, since a repeat may come after the first detection. With
    // codes 4, 7, 4 only 7 is kept; both 4s go.
    std::map<int, int> seen;
    for (const FoundMarker& m : found) ++seen[m.code];
    std::vector<FoundMarker> unique;
    for (const FoundMarker& m : found)
        if (seen[m.code] == 1) unique.push_back(m);
    return unique;
}

}  // namespace

std::map<int, SurfaceCircle> marker_points(const GreyImage& image, const PointsView& map, const MarkerFamily& family,
                                           const Pinhole* camera) {
    std::map<int, SurfaceCircle> points;
    for (const FoundMarker& m : unique_markers(image, family)) {
        // The marker and a margin of board around it: the plane is fitted to the whole print.
        const double semi_major = std::max(m.shape.col(0).norm(), m.shape.col(1).norm());
        SurfaceCircle dot;
        // A marker whose surface cannot be fitted is left out, so the result may hold fewer codes
        // than the image shows.
        if (surface_circle(map, m.dot_centre, m.shape, 1.2 * family.r2 * semi_major, camera, dot)) points[m.code] = dot;
    }
    return points;
}

std::map<int, Eigen::Vector2d> marker_dot_centres(const GreyImage& image, const MarkerFamily& family) {
    std::map<int, Eigen::Vector2d> centres;
    for (const FoundMarker& m : unique_markers(image, family)) centres[m.code] = m.dot_centre;
    return centres;
}

bool image_and_map(const char* op, Zemb::HandleValue image, Zemb::HandleValue map, GreyImage& grey,
                   std::shared_ptr<PointMapData>& points) {
    if (!grey_image(op, image, grey)) return false;
    points = point_map_store().find(op, map);
    if (!points) return false;
    // Pixel positions found in the image are used directly on the map, which needs equal sizes.
    if (points->size.width != grey.width || points->size.height != grey.height)
        return fail(Zemb::Error_InvalidArgument, op,
                    "image of " + std::to_string(grey.width) + "x" + std::to_string(grey.height) + " and point map of " +
                        std::to_string(points->size.width) + "x" + std::to_string(points->size.height) +
                        " differ in size");
    return true;
}

}  // namespace zemb
