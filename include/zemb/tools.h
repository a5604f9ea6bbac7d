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
    // Returns the number of markers found in the reference (at least `min_markers`), or a negative error code.
    int Initialize(const PointMap& map, const Image& image, int min_markers);
    // Measures the drift against the reference; `rms_mm` receives the residual after alignment.
    bool Update(const PointMap& map, const Image& image, double& rms_mm);
    // Applies the last measured correction to the map's points in place.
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

// Writes at most kMaxCodedCircleMarkers markers; `count` receives how many were written.
// Returns 0 on success, a negative error code otherwise.
ZEMB_API int DetectCodedCircleMarker(const Image& image, const CodedCircleMarkerType& type, int* count,
                                     CodedCircleMarker* markers);
// The rigid transform taking points of the first camera into the second one: rotation (3x3, row-major)
// and translation (3). Returns 0 on success, a negative error code otherwise.
ZEMB_API int GetTwoCameraTransformByCodedCircleMarker(const PointMap& map1, const Image& image1,
                                                      const PointMap& map2, const Image& image2,
                                                      const CodedCircleMarkerType& type, double* rotation9,
                                                      double* translation3);
// Applies rotation (3x3, row-major) and translation (3) to every valid point of the map.
ZEMB_API bool TransformPointCloud(const double* rotation9, const double* translation3, PointMap& map);
// Measures the grid of circles seen by image and map. `rows` x `cols` circles; `spacing_mm` their pitch.
// The optional `expected_xy` (2*rows*cols) and `expected_xyz` (3*rows*cols) replace the nominal grid.
// Fills 2*rows*cols image centres and 3*rows*cols measured 3-D centres; returns 0 on success.
ZEMB_API int TestAccuracy(const Image& image, const PointMap& map, const float* expected_xy,
                          const float* expected_xyz, int rows, int cols, float spacing_mm, float* centres_2d,
                          float* centres_3d, float& rms_mm, float& max_error_mm);
// Re-projects the map into an external camera of `width` x `height` pixels with intrinsics (9),
// distortion (5) and extrinsic matrix (16).
ZEMB_API PointMap GetExternalCameraPointMap(const PointMap& map, int width, int height, const float* intrinsics9,
                                            const float* distortion5, const float* extrinsics16);
// Registers an external camera from three views of the marker board: for each, our image and point map
// and the external camera's Mono8 image of `width` x `height`. Returns non-zero on success.
ZEMB_API int GetExternalCameraExtrinsicMatrix(const Image& image1, const PointMap& map1, const unsigned char* ext1,
                                              const Image& image2, const PointMap& map2, const unsigned char* ext2,
                                              const Image& image3, const PointMap& map3, const unsigned char* ext3,
                                              int width, int height, const float* intrinsics9,
                                              const float* distortion5, float* extrinsics16, double& rms_px);

}  // namespace Zemb
