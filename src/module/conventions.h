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

namespace pyzemb {

namespace py = pybind11;

// The call guard that releases the interpreter lock for the duration of a library call.
using released = py::call_guard<py::gil_scoped_release>;

// A library member function as a binding that takes the instance by reference. pybind11 binds a member
// function with the instance as a pointer, which lets None (or an object whose constructor never ran)
// reach the library as a null instance; by reference it is refused as an argument mismatch, with the
// library not called.
template <typename Return, typename Class, typename... Args>
auto method(Return (Class::*op)(Args...)) {
    return [op](Class& self, Args... args) -> Return { return (self.*op)(std::forward<Args>(args)...); };
}

template <typename Return, typename Class, typename... Args>
auto method(Return (Class::*op)(Args...) const) {
    return [op](const Class& self, Args... args) -> Return { return (self.*op)(std::forward<Args>(args)...); };
}

// The text of a fixed character array: the bytes before its first NUL, never past its end.
template <std::size_t N>
std::string text_of(const char (&buffer)[N]) {
    const void* nul = std::memchr(buffer, '\0', N);
    const std::size_t length = nul ? static_cast<const char*>(nul) - buffer : N;
    return std::string(buffer, length);
}

}  // namespace pyzemb
