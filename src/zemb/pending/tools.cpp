// Calibration and measurement tools this build does not provide yet.
#include "core/errors.h"
#include "zemb/tools.h"

namespace Zemb {

// Both special members are defined here rather than in the header, so code that creates or
// destroys the object links against this file.
Compensator_FixedMarkers::Compensator_FixedMarkers() = default;
Compensator_FixedMarkers::~Compensator_FixedMarkers() = default;
// The arguments are unnamed because none is read. The call reports the function under its
// qualified name, and the code is then returned separately as the int result.
int Compensator_FixedMarkers::Initialize(const PointMap&, const Image&, int) {
    zemb::not_implemented("Compensator_FixedMarkers::Initialize");
    return Error_NotImplemented;
}
// The double& is not written, so the caller's variable keeps its earlier value.
bool Compensator_FixedMarkers::Update(const PointMap&, const Image&, double&) {
    return zemb::not_implemented<bool>("Compensator_FixedMarkers::Update");
}
bool Compensator_FixedMarkers::Apply(PointMap&) { return zemb::not_implemented<bool>("Compensator_FixedMarkers::Apply"); }

int DetectCodedCircleMarker(const Image&, const CodedCircleMarkerType&, int* count, CodedCircleMarker*) {
    // The count is zeroed before the error is reported, so a caller that loops over it without
    // checking the result handles no markers. A null count is accepted, and the marker array is
    // not touched.
    if (count) *count = 0;
    zemb::not_implemented("DetectCodedCircleMarker");
    return Error_NotImplemented;
}
// Neither double* is written, so a caller must check the result before reading either buffer.
int GetTwoCameraTransformByCodedCircleMarker(const PointMap&, const Image&, const PointMap&, const Image&,
                                             const CodedCircleMarkerType&, double*, double*) {
    zemb::not_implemented("GetTwoCameraTransformByCodedCircleMarker");
    return Error_NotImplemented;
}
bool TransformPointCloud(const double*, const double*, PointMap&) {
    return zemb::not_implemented<bool>("TransformPointCloud");
}
int TestAccuracy(const Image&, const PointMap&, const float*, const float*, int, int, float, float*, float*, float&,
                 float&) {
    zemb::not_implemented("TestAccuracy");
    return Error_NotImplemented;
}
PointMap GetExternalCameraPointMap(const PointMap&, int, int, const float*, const float*, const float*) {
    return zemb::not_implemented<PointMap>("GetExternalCameraPointMap");
}
// The int returned is the one not_implemented<int> yields; the float* and double& outputs stay as
// the caller left them.
int GetExternalCameraExtrinsicMatrix(const Image&, const PointMap&, const unsigned char*, const Image&,
                                     const PointMap&, const unsigned char*, const Image&, const PointMap&,
                                     const unsigned char*, int, int, const float*, const float*, float*, double&) {
    return zemb::not_implemented<int>("GetExternalCameraExtrinsicMatrix");
}

}  // namespace Zemb
