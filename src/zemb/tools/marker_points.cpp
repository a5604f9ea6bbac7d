/*
 * Turns marker detections into maps keyed by code, giving either image positions alone or
 * positions paired with a 3-D point from the point map. Both lookups first drop repeated codes, so
 * an entry never overwrites another. The handle check at the end supplies an image and map of
 * equal size, which the 3-D lookup relies on without testing it.
 */
#include "tools/marker_points.h"

#include <set>
#include <string>

#include "tools/marker_detector.h"
#include "tools/surface_point.h"

namespace zemb {

namespace {

// The detections of `image` whose code appears once.
std::vector<FoundMarker> unique_markers(const GreyImage& image, const MarkerFamily& family) {
    std::vector<FoundMarker> found = detect_markers(image, family);
    std::map<int, int> seen;
    // Counting finishes before filtering, so every copy of a repeated code goes, not just the
    // later ones: codes 5, 7, 5 leave only 7.
    for (const FoundMarker& m : found) ++seen[m.code];
    std::vector<FoundMarker> unique;
    for (const FoundMarker& m : found)
        if (seen[m.code] == 1) unique.push_back(m);
    return unique;
}

}  // namespace

std::map<int, MarkerPoint> marker_points(const GreyImage& image, const PointMapData& map, const MarkerFamily& family,
                                         const Pinhole* camera) {
    std::map<int, MarkerPoint> points;
    for (const FoundMarker& m : unique_markers(image, family)) {
        // The marker and a margin of board around it: the plane is fitted to the whole print.
        const double semi_major = std::max(m.shape.col(0).norm(), m.shape.col(1).norm());
        MarkerPoint located{m.centre, Eigen::Vector3d::Zero()};
        // The zero point is only a placeholder: a marker enters the result only when this call
        // succeeds.
        if (surface_point(map, m.centre, 1.2 * family.r2 * semi_major, camera, located.point))
            points[m.code] = located;
    }
    return points;
}

std::map<int, Eigen::Vector2d> marker_pixels(const GreyImage& image, const MarkerFamily& family) {
    std::map<int, Eigen::Vector2d> pixels;
    for (const FoundMarker& m : unique_markers(image, family)) pixels[m.code] = m.centre;
    return pixels;
}

bool image_and_map(const char* op, Zemb::HandleValue image, Zemb::HandleValue map, GreyImage& grey,
                   std::shared_ptr<PointMapData>& points) {
    if (!grey_image(op, image, grey)) return false;
    points = point_map_store().find(op, map);
    if (!points) return false;
    // On a mismatch `grey` and `points` are already assigned, so callers must go by the return
    // value.
    if (points->size.width != grey.width || points->size.height != grey.height)
        return fail(Zemb::Error_InvalidArgument, op,
                    "image of " + std::to_string(grey.width) + "x" + std::to_string(grey.height) + " and point map of " +
                        std::to_string(points->size.width) + "x" + std::to_string(points->size.height) +
                        " differ in size");
    return true;
}

}  // namespace zemb
