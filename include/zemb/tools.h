// Calibration and measurement tools working on captured data.
#pragma once

#include "zemb/point_map.h"

namespace Zemb {

// Tracks fixed markers seen in a reference capture and corrects later point maps for the drift of the
// camera relative to them.
class ZEMB_API Compensator_FixedMarkers {
public:
    Compensator_FixedMarkers();
    ~Compensator_FixedMarkers();
    Compensator_FixedMarkers(const Compensator_FixedMarkers&) = delete;
    Compensator_FixedMarkers& operator=(const Compensator_FixedMarkers&) = delete;
    // Records the coded markers in view (the default CodedCircleMarkerType's family) with their 3-D
    // centres as the reference. Returns how many it recorded, at least `min_markers` (3 or more), or a
    // negative error code.
    int Initialize(const PointMap& map, const Image& image, int min_markers);
    // Finds the reference markers again (at least `min_markers` of them) and fits the rigid motion from
    // this capture's frame to the reference's; `rms_mm` receives the RMS residual of that fit in mm.
    // False before a successful Initialize or with too few markers, `rms_mm` untouched.
    bool Update(const PointMap& map, const Image& image, double& rms_mm);
    // Applies the latest motion to the map's points (and rotates its normals) in place; false before a
    // successful Update.
    bool Apply(PointMap& map);

private:
    HandleValue state_;
};
static_assert(sizeof(Compensator_FixedMarkers) == 8, "compensator layout");

// Describes a family of coded circle markers: N code sectors and the ring radii relative to the dot.
struct CodedCircleMarkerType {
    std::int32_t N = 12;
    double r1_to_r0_ratio = 2.0;
    double r2_to_r0_ratio = 3.0;
};
static_assert(sizeof(CodedCircleMarkerType) == 24 && alignof(CodedCircleMarkerType) == 8, "marker type layout");
static_assert(offsetof(CodedCircleMarkerType, N) == 0 && offsetof(CodedCircleMarkerType, r1_to_r0_ratio) == 8 &&
                  offsetof(CodedCircleMarkerType, r2_to_r0_ratio) == 16,
              "marker type layout");

// One detected marker: sub-pixel centre in the image and its code.
struct CodedCircleMarker {
    double x = 0.0;
    double y = 0.0;
    std::int32_t code = 0;
};
static_assert(sizeof(CodedCircleMarker) == 24 && alignof(CodedCircleMarker) == 8, "marker layout");
static_assert(offsetof(CodedCircleMarker, x) == 0 && offsetof(CodedCircleMarker, y) == 8 &&
                  offsetof(CodedCircleMarker, code) == 16,
              "marker layout");

// Room the caller provides for detected markers.
constexpr int kMaxCodedCircleMarkers = 1000;

// Writes at most kMaxCodedCircleMarkers markers; `count` receives how many were written. Each marker's x, y
// is the projection of its printed circles' centre (pixel centres at integer coordinates) and its code
// the number of docs/tools.md. A family other than the printed one finds nothing and is no failure.
// Returns 0 on success, a negative error code otherwise.
ZEMB_API int DetectCodedCircleMarker(const Image& image, const CodedCircleMarkerType& type, int* count,
                                     CodedCircleMarker* markers);
// The rigid transform taking points of the second camera's frame into the first's (p1 = R p2 + t):
// rotation (3x3, row-major) and translation (3), from the coded markers both images show, placed in 3-D
// on each point map (same size as its image). Returns 0 on success, a negative error code otherwise
// (fewer than 3 common markers, invalid handles, sizes that differ).
ZEMB_API int GetTwoCameraTransformByCodedCircleMarker(const PointMap& map1, const Image& image1,
                                                      const PointMap& map2, const Image& image2,
                                                      const CodedCircleMarkerType& type, double* rotation9,
                                                      double* translation3);
// Applies rotation (3x3, row-major) and translation (3) to every valid point of the map in place (NaN
// stays NaN) and the rotation to its normals when it has them.
ZEMB_API bool TransformPointCloud(const double* rotation9, const double* translation3, PointMap& map);
// Measures the circle-grid plate seen by image and map: `columns` x `rows` circles at `spacing_mm`.
// `intrinsics9` (row-major camera matrix) and `distortion5` (k1 k2 p1 p2 k3), both optional, give the
// rays through each circle's outline; without them the rays come from the point map. A 3-D centre is
// that of the circle the outline traces on the measured plate, free of the perspective shift of the
// image centre. Fills the
// columns*rows image centres (x, y) and 3-D centres (x, y, z), row by row; `spacing_rms_mm` receives
// the RMS error of the neighbour distances against the nominal spacing and `flatness_mm` the RMS
// distance of the centres from their best plane. Returns 0 on success, a negative error code otherwise.
ZEMB_API int TestAccuracy(const Image& image, const PointMap& map, const float* intrinsics9,
                          const float* distortion5, int columns, int rows, float spacing_mm, float* centres_2d,
                          float* centres_3d, float& spacing_rms_mm, float& flatness_mm);
// Re-projects the map into an external camera of `width` x `height` pixels with intrinsics (9, row-major),
// distortion (5) and extrinsic matrix (16, row-major, from the map's frame into the camera's); the
// nearest surface wins each pixel. A new map owned by the caller, in the external camera's frame, NaN
// where no point lands.
ZEMB_API PointMap GetExternalCameraPointMap(const PointMap& map, int width, int height, const float* intrinsics9,
                                            const float* distortion5, const float* extrinsics16);
// Registers an external camera from three views of the marker board (which may move between views):
// for each, our image and point map and the external camera's Mono8 image of `width` x `height` bytes.
// `extrinsics16` receives the row-major transform from our camera's frame into the external camera's,
// `rms_px` the RMS reprojection error. Returns non-zero on success; 0 with the last error set.
ZEMB_API int GetExternalCameraExtrinsicMatrix(const Image& image1, const PointMap& map1, const unsigned char* ext1,
                                              const Image& image2, const PointMap& map2, const unsigned char* ext2,
                                              const Image& image3, const PointMap& map3, const unsigned char* ext3,
                                              int width, int height, const float* intrinsics9,
                                              const float* distortion5, float* extrinsics16, double& rms_px);

}  // namespace Zemb
