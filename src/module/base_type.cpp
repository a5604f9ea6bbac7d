#include "module/base_type.h"

#include <pybind11/pybind11.h>

namespace pyzemb {
namespace {

namespace py = pybind11;

newfunc unguarded_new = nullptr;

PyObject* guarded_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    bool bound = false;
    try {
        bound = !py::detail::all_type_info(type).empty();
    } catch (...) {
    }
    if (!bound) {
        PyErr_Format(PyExc_TypeError,
                     "cannot create '%s' instances: it is no bound class (pickle protocols 0 and 1 need "
                     "that; use protocol 2 or higher)",
                     type->tp_name);
        return nullptr;
    }
    return unguarded_new(type, args, kwargs);
}

// Gives `type` and every class below it that still has pybind11's own slot the guarded one. They must
// all agree with the base: `cls.__new__(cls)`, which unpickling calls, refuses a class whose slot
// differs from that of the type that defines __new__.
void guard_type_tree(PyTypeObject* type) {
    if (type->tp_new == unguarded_new) type->tp_new = &guarded_new;
    const py::list subclasses = py::handle(reinterpret_cast<PyObject*>(type)).attr("__subclasses__")();
    for (const py::handle subclass : subclasses) guard_type_tree(reinterpret_cast<PyTypeObject*>(subclass.ptr()));
}

}  // namespace

void guard_shared_base_type() {
    auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    if (base->tp_new == &guarded_new) return;
    unguarded_new = base->tp_new;
    guard_type_tree(base);
}

}  // namespace pyzemb
