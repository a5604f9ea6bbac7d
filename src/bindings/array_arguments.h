// Float lists and NumPy arrays given as arguments. The library reads a fixed number of values from each
// and has no way to learn how many the caller passed, so every one is checked here, before the library
// is called: it must hold exactly the values the library reads (a 4 x 4 pose given where a 3 x 3
// rotation is read would otherwise be taken, silently, for its first nine values).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pyzemb {

namespace py = pybind11;

// Values as one C-ordered run of T: a contiguous array of T is used as it is, anything else that NumPy
// turns into T (lists, other dtypes, strided arrays) becomes a contiguous copy. None is refused, as for
// a float list, with the TypeError for incompatible arguments.
template <typename T>
struct ArrayValues {
    py::array_t<T, py::array::c_style | py::array::forcecast> array;

    const T* data() const { return array.data(); }
    py::ssize_t size() const { return array.size(); }
};

using DoubleValues = ArrayValues<double>;
using ByteValues = ArrayValues<std::uint8_t>;

// The counts the library reads.
constexpr std::int64_t kRotationValues = 9;        // row-major 3 x 3
constexpr std::int64_t kTranslationValues = 3;
constexpr std::int64_t kCameraMatrixValues = 9;    // row-major 3 x 3
constexpr std::int64_t kDistortionValues = 5;      // k1 k2 p1 p2 k3
constexpr std::int64_t kRigidTransformValues = 16; // row-major 4 x 4

// Raises ValueError "<op>: <what> takes exactly <need> values (<form>), got <have>" unless `have` is `need`.
void require_count(const char* op, const char* what, const char* form, std::int64_t have, std::int64_t need);

inline void require_count(const char* op, const char* what, const char* form, const std::vector<float>& values,
                          std::int64_t need) {
    require_count(op, what, form, static_cast<std::int64_t>(values.size()), need);
}

template <typename T>
void require_count(const char* op, const char* what, const char* form, const ArrayValues<T>& values,
                   std::int64_t need) {
    require_count(op, what, form, values.size(), need);
}

// A camera matrix (3 x 3) and its distortion (k1 k2 p1 p2 k3).
void require_calibration(const char* op, const std::vector<float>& matrix, const std::vector<float>& distortion);

// A grey image of `height` rows of `width` bytes: an array of exactly that shape (its values become
// uint8 as NumPy casts them).
void require_grey_image(const char* op, const char* what, const ByteValues& pixels, int width, int height);

}  // namespace pyzemb

namespace pybind11 {
namespace detail {

template <typename T>
struct type_caster<pyzemb::ArrayValues<T>> {
    using Array = decltype(pyzemb::ArrayValues<T>::array);
    PYBIND11_TYPE_CASTER(pyzemb::ArrayValues<T>, handle_type_name<Array>::name);

    bool load(handle src, bool convert) {
        if (!src || src.is_none() || (!convert && !Array::check_(src))) return false;
        value.array = Array::ensure(src);
        return static_cast<bool>(value.array);
    }
};

}  // namespace detail
}  // namespace pybind11
