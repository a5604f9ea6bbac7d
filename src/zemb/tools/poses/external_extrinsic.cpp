// Registration of an external camera from three views of coded markers.
#include <string>

#include "tools/markers/marker_family_of.h"
#include "tools/poses/marker_points.h"
#include "tools/poses/pnp.h"
#include "zemb/system.h"
#include "zemb/tools.h"

namespace Zemb {

namespace {

// Holds references to the caller's arguments, so a View must not outlive the call.
struct View {
    const Image& image;
    const PointMap& map;
    const unsigned char* external;
};

}  // namespace

// Pairs the markers that both cameras see in each view, pools the pairs of all three views and
// solves for one pose. That holds only if the two cameras keep their relative position throughout.
// The matrix carries points from the map's frame into the external camera's. Returns 1 on success
// and 0 on failure, when the outputs stay unwritten.
int GetExternalCameraExtrinsicMatrix(const Image& image1, const PointMap& map1, const unsigned char* ext1,
                                     const Image& image2, const PointMap& map2, const unsigned char* ext2,
                                     const Image& image3, const PointMap& map3, const unsigned char* ext3, int width,
                                     int height, const float* intrinsics9, const float* distortion5,
                                     float* extrinsics16, double& rms_px) {
    const char* op = "GetExternalCameraExtrinsicMatrix";
    if (!extrinsics16) return zemb::fail(Error_InvalidArgument, op, "the result buffer is needed");
    zemb::Pinhole camera;
    if (!zemb::Pinhole::from(intrinsics9, distortion5, camera))
        return zemb::fail(Error_InvalidArgument, op, "the camera matrix and distortion describe no camera");
    // The product is taken in 64 bits to avoid overflow. 16384 x 16384 is exactly 2^28 pixels and
    // still passes.
    if (width < 8 || height < 8 || std::int64_t(width) * height > (std::int64_t(1) << 28))
        return zemb::fail(Error_InvalidArgument, op,
                          "external image size " + std::to_string(width) + "x" + std::to_string(height) + " is not usable");
    // The printed family: the markers' own default description.
    const zemb::MarkerFamily family = zemb::marker_family_of(CodedCircleMarkerType());
    // dots and pixels run in parallel: entry i of both is the same marker in the same view.
    std::vector<zemb::SurfaceCircle> dots;
    std::vector<Eigen::Vector2d> pixels;
    for (const View& view : {View{image1, map1, ext1}, View{image2, map2, ext2}, View{image3, map3, ext3}}) {
        if (!view.external) return zemb::fail(Error_InvalidArgument, op, "an external image is missing");
        zemb::GreyImage grey;
        std::shared_ptr<zemb::PointMapData> map;
        if (!zemb::image_and_map(op, view.image, view.map, grey, map)) return false;
        const auto seen = zemb::marker_points(grey, *map, family);
        const auto external = zemb::marker_dot_centres(zemb::grey_image(view.external, width, height), family);
        // Codes are matched within one view only. A marker seen in all three views adds three
        // pairs, one for each place it was seen.
        for (int code : zemb::common_codes(seen, external)) {
            dots.push_back(seen.at(code));
            pixels.push_back(external.at(code));
        }
    }
    zemb::CameraPose pose;
    // The minimum applies to the total, so two common markers in each view are enough.
    if (dots.size() < 6)
        return zemb::fail(Error_NotFound, op,
                          std::to_string(dots.size()) + " markers seen by both cameras over the three views, 6 needed");
    if (!zemb::solve_pnp(dots, pixels, camera, pose))
        return zemb::fail(Error_NotFound, op, "the markers seen by both cameras admit no camera pose");
    // Starting from the identity leaves the bottom row at 0 0 0 1.
    Eigen::Matrix4d extrinsic = Eigen::Matrix4d::Identity();
    extrinsic.topLeftCorner<3, 3>() = pose.rotation;
    extrinsic.topRightCorner<3, 1>() = pose.translation;
    // Written row by row, the layout GetExternalCameraPointMap reads, with the translation at
    // indices 3, 7 and 11.
    for (int i = 0; i < 16; ++i) extrinsics16[i] = float(extrinsic(i / 4, i % 4));
    rms_px = pose.rms_px;
    zemb::succeed();
    return 1;
}

}  // namespace Zemb
