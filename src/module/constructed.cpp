#include "module/constructed.h"

namespace pyzemb {

bool constructed_or_foreign(PyObject* obj, const pybind11::detail::type_info* type) {
    if (type == nullptr || !PyObject_TypeCheck(obj, type->type)) return true;
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(obj);
    const pybind11::detail::value_and_holder value = instance->get_value_and_holder(type, /*throw_if_missing=*/false);
    // A constructor, or a conversion from C++, sets the value pointer; pybind11 leaves it null otherwise
    // until a load allocates it, which the casters here never let happen.
    return value && value.value_ptr() != nullptr;
}

}  // namespace pyzemb
