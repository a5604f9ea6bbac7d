// What the bindings of both camera classes do alike.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <tuple>
#include <typeinfo>

#include "module/constructed.h"
#include "module/exported_views.h"
#include "zemb/records.h"

namespace pyzemb {

// A record the library fills through a reference, returned after its flag. The local record starts
// value-initialised: every preset is its type's default (a default options or transform record, a
// 0 x 0 size, a zero region range, ProtectiveCoverStatus_Unknown), and its padding bytes are zero rather
// than whatever the stack held (a copy of a preset may skip them).
template <typename Camera, typename Record>
auto record_result(bool (Camera::*member)(Record&)) {
    return [member](Camera& camera) {
        Record record;
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        new (&record) Record();  // writes the members only: the padding stays zero
        const bool ok = (camera.*member)(record);
        return std::make_tuple(ok, record);
    };
}

// Two values the library writes through two pointers (limits of a range), each starting at zero.
template <typename Camera, typename T>
auto limits(bool (Camera::*member)(T*, T*)) {
    return [member](Camera& camera) {
        T low{}, high{};
        const bool ok = (camera.*member)(&low, &high);
        return std::make_tuple(ok, low, high);
    };
}

// An in-out record call: the library works on private copies of the options and the region, and only
// the returned record shows what it made of them; neither the caller's record nor a shared default
// changes.
template <typename Camera, typename Options>
auto auto_setting(bool (Camera::*member)(Options&, const Zemb::ROI&)) {
    return [member](Camera& camera, const Options& opts, const Zemb::ROI& roi) {
        Options local = opts;
        const Zemb::ROI region = roi;
        const bool ok = (camera.*member)(local, region);
        return std::make_tuple(ok, local);
    };
}

namespace py = pybind11;

// A getter of an image or map of the camera's frame: the handle it returns is noted as part of that
// frame, so that the camera's Destroy refuses while the handle is viewed.
template <typename Camera, typename Part, typename... Args>
auto frame_part(Part (Camera::*member)(Args...)) {
    return [member](Camera& camera, Args... args) {
        const Part part = (camera.*member)(args...);
        note_frame_part(resource_of(part), resource_of(camera));
        return part;
    };
}

// A camera's Destroy, which frees its frame: refused with BufferError while any of it is viewed.
template <typename Camera>
auto destroy_camera(const char* operation) {
    return [operation](Camera& camera) {
        destroy_unviewed(operation, "this camera's images and maps", Frees::Frame, resource_of(camera),
                         [&camera] { Camera::Destroy(camera); });
    };
}

// A flag query without arguments (IsOpen), called as often as a loop polls it: bound past pybind11's
// general dispatcher, whose argument vectors and type lookups cost more than the library call itself.
// What a pybind11 method guarantees stays: the interpreter lock is released around the call, a `self`
// that is not a `Camera` (X1.IsOpen(None)) or any argument is refused with pybind11's TypeError before
// the library is reached, and the docstring carries the signature the stub generator reads.
template <typename Camera, bool (Camera::*Member)()>
class FlagQuery {
public:
    static void define(py::class_<Camera>& cls, const char* name) {
        type_ = cls.ptr();
        // Looked up once here: looking it up by C++ type on every call costs as much as the rest.
        type_info_ = py::detail::get_type_info(typeid(Camera));
        name_ = name;
        const std::string qualified = py::str(cls.attr("__module__")).cast<std::string>() + "." +
                                      py::str(cls.attr("__qualname__")).cast<std::string>();
        signature_ = "(self: " + qualified + ") -> bool";
        doc_ = name_ + signature_ + "\n";
        method_ = {name_.c_str(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call)), METH_FASTCALL,
                   doc_.c_str()};
        py::object function = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&method_, nullptr, nullptr));
        if (!function) throw py::error_already_set();
        // An instance method object binds `self` on attribute access, as pybind11's own methods do.
        py::object method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(function.ptr()));
        if (!method) throw py::error_already_set();
        cls.attr(name) = method;
    }

private:
    static PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t count) {
        if (count != 1 || !PyObject_TypeCheck(args[0], reinterpret_cast<PyTypeObject*>(type_)) ||
            !constructed_or_foreign(args[0], type_info_))
            return refuse(args, count);
        try {
            py::detail::type_caster_generic self(type_info_);
            if (!self.load(args[0], false) || !self.value) return refuse(args, count);
            Camera& camera = *static_cast<Camera*>(self.value);
            bool answer;
            {
                py::gil_scoped_release released;
                answer = (camera.*Member)();
            }
            return py::bool_(answer).release().ptr();
        } catch (py::error_already_set& error) {
            error.restore();
        } catch (const std::exception& error) {
            PyErr_SetString(PyExc_RuntimeError, error.what());
        }
        return nullptr;
    }

    // pybind11's words for a call that matches no overload.
    static PyObject* refuse(PyObject* const* args, Py_ssize_t count) {
        std::string given;
        for (Py_ssize_t i = 0; i < count; ++i)
            given += (i ? ", " : "") + py::repr(args[i]).cast<std::string>();
        const std::string message = name_ + "(): incompatible function arguments. The following argument types are "
                                    "supported:\n    1. " + signature_ + "\n\nInvoked with: " + given;
        PyErr_SetString(PyExc_TypeError, message.c_str());
        return nullptr;
    }

    static inline PyObject* type_ = nullptr;  // the class, alive as long as the module
    static inline const py::detail::type_info* type_info_ = nullptr;
    static inline std::string name_, signature_, doc_;
    static inline PyMethodDef method_{};
};

}  // namespace pyzemb
