/*
 * Checks the sizes of Python arguments before the library reads them, raising a ValueError that
 * names the operation, the argument and both the expected and the given size.
 */
#include "bindings/array_arguments.h"

namespace pyzemb {

void require_count(const char* op, const char* what, const char* form, std::int64_t have, std::int64_t need) {
    if (have != need)
        throw py::value_error(std::string(op) + ": " + what + " takes exactly " + std::to_string(need) + " values (" +
                              form + "), got " + std::to_string(have));
}

void require_calibration(const char* op, const std::vector<float>& matrix, const std::vector<float>& distortion) {
    require_count(op, "the camera matrix", "3 x 3, row by row", matrix, kCameraMatrixValues);
    require_count(op, "the distortion", "k1 k2 p1 p2 k3", distortion, kDistortionValues);
}

void require_grey_image(const char* op, const char* what, const ByteValues& pixels, int width, int height) {
    const std::string wanted = std::to_string(height) + " x " + std::to_string(width);
    std::string given;
    // The separator goes before every axis but the first, so shape (480, 640) reads "480 x 640". A
    // zero-dimensional array leaves the text empty and is reported as "()".
    for (py::ssize_t axis = 0; axis < pixels.array.ndim(); ++axis)
        given += (axis ? " x " : "") + std::to_string(pixels.array.shape(axis));
    // The number of axes is tested first, because asking pybind11 for an axis the array lacks
    // throws an index error instead of this message.
    if (pixels.array.ndim() != 2 || pixels.array.shape(0) != height || pixels.array.shape(1) != width)
        throw py::value_error(std::string(op) + ": " + what + " must be an array of shape " + wanted +
                              " (height x width), got shape " + (given.empty() ? "()" : given));
}

}  // namespace pyzemb
