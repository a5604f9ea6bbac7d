// Python objects of a bound class whose constructor never ran.
//
// `PyZemb.X1.__new__(PyZemb.X1)` makes an object that holds no C++ value; pybind11 would allocate one,
// uninitialised, the first time such an object reaches a binding, and the library would read garbage
// from it. Every bound class of the module is loaded through `constructed_caster`, which counts such an
// object, as self or as argument, as not matching, as it counts None: the call raises the TypeError for
// incompatible arguments and the library is not called. bound_types.h lists the classes.
#pragma once

#include <pybind11/pybind11.h>

namespace pyzemb {

// False when `obj` is an instance of the bound class `type` whose value was never constructed; true
// for every other object (constructed instances, and objects of other types, which pybind11 judges).
bool constructed_or_foreign(PyObject* obj, const pybind11::detail::type_info* type);

template <typename T>
class constructed_caster : public pybind11::detail::type_caster_base<T> {
    using base = pybind11::detail::type_caster_base<T>;

public:
    bool load(pybind11::handle src, bool convert) {
        if (src && !constructed_or_foreign(src.ptr(), this->typeinfo)) return false;
        return base::load(src, convert) && this->value != nullptr;
    }
};

}  // namespace pyzemb
