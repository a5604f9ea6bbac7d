// What every binding of the module does the same way.
//
// A binding converts its arguments with the interpreter lock held, releases the lock around its one
// library call and converts the result after taking the lock back. Out-parameters come back as a tuple
// whose first element is the library's own result; C++ tuples, records and handles returned from a
// released call are converted by pybind11 after the lock is held again. Text arguments are `const char*`
// parameters: str, bytes and bytearray pass their bytes, None a null pointer.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <utility>

#include "module/bound_types.h"

namespace pyzemb {

namespace py = pybind11;

// The call guard that releases the interpreter lock for the duration of a library call.
using released = py::call_guard<py::gil_scoped_release>;

// A library member function as a method whose instance arrives by reference. pybind11 hands the
// instance of a member function bound directly to it as a pointer, so `Class.Method(None)` would call
// the library with a null `this`; through a reference, None is refused with the TypeError for
// incompatible arguments before the library is called.
template <typename Return, typename Class, typename... Args>
auto method(Return (Class::*member)(Args...)) {
    return [member](Class& self, Args... args) -> Return { return (self.*member)(std::forward<Args>(args)...); };
}

template <typename Return, typename Class, typename... Args>
auto method(Return (Class::*member)(Args...) const) {
    return [member](const Class& self, Args... args) -> Return { return (self.*member)(std::forward<Args>(args)...); };
}

// The text of a fixed character array: the bytes before its first NUL, never past its end.
template <std::size_t N>
std::string text_of(const char (&buffer)[N]) {
    const void* nul = std::memchr(buffer, '\0', N);
    const std::size_t length = nul ? static_cast<const char*>(nul) - buffer : N;
    return std::string(buffer, length);
}

}  // namespace pyzemb
