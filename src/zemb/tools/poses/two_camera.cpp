// The rigid transform between two cameras that see the same coded markers.
#include <string>

#include "tools/markers/marker_family_of.h"
#include "tools/poses/marker_points.h"
#include "tools/poses/rigid_fit.h"
#include "tools/status.h"
#include "zemb/system.h"
#include "zemb/tools.h"

namespace Zemb {

namespace {

// Markers whose 3-D centres disagree with the others' fit by more than this (mm) are left out at least.
constexpr double kOutlierToleranceMm = 0.05;

}  // namespace

int GetTwoCameraTransformByCodedCircleMarker(const PointMap& map1, const Image& image1, const PointMap& map2,
                                             const Image& image2, const CodedCircleMarkerType& type,
                                             double* rotation9, double* translation3) {
    const char* op = "GetTwoCameraTransformByCodedCircleMarker";
    if (!rotation9 || !translation3) return zemb::failure(Error_InvalidArgument, op, "the result buffers are needed");
    zemb::GreyImage grey1, grey2;
    std::shared_ptr<zemb::PointMapData> points1, points2;
    if (!zemb::image_and_map(op, image1, map1, grey1, points1) || !zemb::image_and_map(op, image2, map2, grey2, points2))
        return GetLastError();
    const zemb::MarkerFamily family = zemb::marker_family_of(type);
    const auto first = zemb::marker_points(grey1, *points1, family), second = zemb::marker_points(grey2, *points2, family);
    std::vector<Eigen::Vector3d> from, to;
    for (int code : zemb::common_codes(first, second)) {
        from.push_back(second.at(code).centre);
        to.push_back(first.at(code).centre);
    }
    if (from.size() < 3)
        return zemb::failure(Error_NotFound, op, std::to_string(from.size()) + " markers seen by both cameras, 3 needed");
    zemb::RigidMotion motion;
    if (!zemb::fit_rigid(from, to, kOutlierToleranceMm, motion))
        return zemb::failure(Error_NotFound, op, "the markers seen by both cameras admit no rigid transform");
    // Points of the second camera's frame into the first's.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rotation9[3 * r + c] = motion.rotation(r, c);
        translation3[r] = motion.translation(r);
    }
    zemb::succeed();
    return 0;
}

}  // namespace Zemb
