// External-camera tools: the extrinsic matrix from three views of the marker board, and the point map as
// an external camera sees it.
#include <pybind11/stl.h>

#include <tuple>
#include <vector>

#include "bindings/registration.h"
#include "bindings/array_arguments.h"
#include "module/conventions.h"
#include "zemb/tools.h"

namespace pyzemb {

namespace {

using Zemb::Image;
using Zemb::PointMap;

// Returns (found, 16 matrix values, error in pixels). The interpreter lock is held for the
// argument checks and released only around the library call, which is why the registration carries
// no call guard.
std::tuple<bool, std::vector<float>, double> extrinsic_matrix(const Image& image1, const PointMap& map1, const ByteValues& ext1,
                                                             const Image& image2, const PointMap& map2, const ByteValues& ext2,
                                                             const Image& image3, const PointMap& map3, const ByteValues& ext3,
                                                             int width, int height, const std::vector<float>& matrix,
                                                             const std::vector<float>& distortion) {
    const char* op = "GetExternalCameraExtrinsicMatrix";
    // One width and height describe all three external images, so each is checked against the same
    // size. The library receives bare pointers and cannot notice a short array itself.
    require_grey_image(op, "the first external image", ext1, width, height);
    require_grey_image(op, "the second external image", ext2, width, height);
    require_grey_image(op, "the third external image", ext3, width, height);
    require_calibration(op, matrix, distortion);
    // Zeroed so that a call that writes no result gives Python 16 zeros and an error of 0.0
    // instead of indeterminate values.
    float extrinsics[kRigidTransformValues] = {};
    double rms_px = 0.0;
    // Declared outside the block because it is needed after the lock has been taken back.
    int found;
    {
        py::gil_scoped_release release;
        found = Zemb::GetExternalCameraExtrinsicMatrix(image1, map1, ext1.data(), image2, map2, ext2.data(), image3,
                                                       map3, ext3.data(), width, height, matrix.data(),
                                                       distortion.data(), extrinsics, rms_px);
    }
    // The matrix is returned even when found is False, so callers must test the first item before
    // using it. Its 16 values match the count external_point_map asks for.
    return {found != 0, std::vector<float>(extrinsics, extrinsics + kRigidTransformValues), rms_px};
}

PointMap external_point_map(const PointMap& map, int width, int height, const std::vector<float>& matrix,
                            const std::vector<float>& distortion, const std::vector<float>& extrinsics) {
    const char* op = "GetExternalCameraPointMap";
    require_calibration(op, matrix, distortion);
    require_count(op, "the extrinsic matrix", "4 x 4, row by row", extrinsics, kRigidTransformValues);
    // Held until the function returns; pybind11 converts the resulting map to Python after the
    // lock is back.
    py::gil_scoped_release release;
    return Zemb::GetExternalCameraPointMap(map, width, height, matrix.data(), distortion.data(), extrinsics.data());
}

}  // namespace

void register_external_camera_tools(py::module_& m) {
    // No argument names are declared here, so both functions take positional arguments only.
    m.def("GetExternalCameraExtrinsicMatrix", &extrinsic_matrix);
    m.def("GetExternalCameraPointMap", &external_point_map);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: GetExternalCameraExtrinsicMatrix(image1, map1, ext1, image2, map2, ext2, image3, map3, ext3, width, height, intrinsics9, distortion5)
//     Register an external camera from three views of the marker board (our image and point map, its height x
//     width Mono8 picture): (ok, 16 values of the row-major transform from our frame into its, reprojection
//     RMS in pixels); ValueError for arrays of the wrong shape or count.
//
// stub: GetExternalCameraPointMap(map, width, height, intrinsics9, distortion5, extrinsics16)
//     A new point map of width x height: the map's points seen by the external camera (mm, its frame);
//     ValueError for lists of the wrong count.
