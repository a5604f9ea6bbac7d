// Buffer descriptions through which NumPy and memoryview see the library's image and map memory in
// place: writable, no copy, rebuilt from the library's current size and address on every request.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "zemb/records.h"

namespace pyzemb {

namespace py = pybind11;

// Nothing to see: no address and no values. One dimension of extent 0 in the values' own format, so
// that numpy.asarray gives an empty array of the right type and memoryview a length of 0; a description
// with no dimensions at all would show as a 0-d array of size 1 and a memoryview of length 1.
template <typename T>
py::buffer_info empty_buffer() {
    const std::vector<py::ssize_t> shape{0}, strides{sizeof(T)};
    return py::buffer_info(static_cast<T*>(nullptr), shape, strides, /*readonly=*/false);
}

// A C-contiguous array of T at `data` with the given extents. A null address under a nonzero length, or
// a negative extent, can only be a library fault: it is shown as the empty buffer rather than as memory
// that is not there. A length beyond the address space is refused with BufferError.
template <typename T>
py::buffer_info contiguous_buffer(T* data, std::vector<py::ssize_t> shape) {
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t bytes = sizeof(T);
    for (std::size_t axis = shape.size(); axis-- > 0;) {
        if (shape[axis] < 0) return empty_buffer<T>();
        strides[axis] = bytes;
        if (__builtin_mul_overflow(bytes, shape[axis], &bytes)) throw py::buffer_error("buffer length overflows");
    }
    if (bytes != 0 && data == nullptr) return empty_buffer<T>();
    return py::buffer_info(data, std::move(shape), std::move(strides), /*readonly=*/false);
}

// One value per pixel: shape (height, width).
template <typename T>
py::buffer_info pixel_buffer(T* data, Zemb::Size size) {
    return contiguous_buffer(data, {size.height, size.width});
}

// `values` adjacent values per pixel: shape (height, width, values).
template <typename T>
py::buffer_info pixel_buffer(T* data, Zemb::Size size, py::ssize_t values) {
    return contiguous_buffer(data, {size.height, size.width, values});
}

}  // namespace pyzemb
