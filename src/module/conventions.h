// What every binding of the module does the same way.
//
// A binding converts its arguments with the interpreter lock held, releases the lock around its one
// library call and converts the result after taking the lock back. Out-parameters come back as a tuple
// whose first element is the library's own result; C++ tuples, records and handles returned from a
// released call are converted by pybind11 after the lock is held again. Text arguments are `const char*`
// parameters: str, bytes and bytearray pass their bytes, None a null pointer; one holding a NUL byte is
// refused with ValueError (FilePath and WholeText below), since the library would read it cut short.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <type_traits>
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

// A file path argument, converted as a text argument except that a path holding a NUL byte raises
// ValueError, as Python's own open() does: cut at the NUL it would name another file, and the call
// would answer for that one.
struct FilePath {
    static constexpr const char* what = "a file path";
    const char* text = nullptr;
};

// The same for a text that names something other than a file (a serial number, a network address):
// cut at a NUL it would name another device or address.
struct WholeText {
    static constexpr const char* what = "a text argument";
    const char* text = nullptr;
};

// A library member function or function whose `const char*` parameters are file paths, as a callable
// taking FilePath there.
template <typename T>
using path_or = std::conditional_t<std::is_same_v<T, const char*>, FilePath, T>;
template <typename T>
decltype(auto) path_text(T&& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, FilePath>) return static_cast<const char*>(value.text);
    else return std::forward<T>(value);
}

template <typename Return, typename Class, typename... Args>
auto path_method(Return (Class::*member)(Args...)) {
    return [member](Class& self, path_or<Args>... args) -> Return { return (self.*member)(path_text(args)...); };
}

template <typename Return, typename Class, typename... Args>
auto path_method(Return (Class::*member)(Args...) const) {
    return [member](const Class& self, path_or<Args>... args) -> Return { return (self.*member)(path_text(args)...); };
}

template <typename Return, typename... Args>
auto path_function(Return (*function)(Args...)) {
    return [function](path_or<Args>... args) -> Return { return function(path_text(args)...); };
}

// Whether `handle` is the all-zero value of its class, which names nothing (the value of Image(),
// PointMap()): known without asking the library.
template <typename Handle>
bool names_nothing(const Handle& handle) {
    const Handle none{};
    return std::memcmp(static_cast<const void*>(&handle), static_cast<const void*>(&none), sizeof handle) == 0;
}

// The text of a fixed character array: the bytes before its first NUL, never past its end.
template <std::size_t N>
std::string text_of(const char (&buffer)[N]) {
    const void* nul = std::memchr(buffer, '\0', N);
    const std::size_t length = nul ? static_cast<const char*>(nul) - buffer : N;
    return std::string(buffer, length);
}

}  // namespace pyzemb

namespace pybind11::detail {

template <typename Text>
struct whole_text_caster {
    PYBIND11_TYPE_CASTER(Text, const_name("str"));

    bool load(handle source, bool convert) {
        // None only in the converting pass, as for any text argument, so that other overloads come first.
        if (source.is_none()) {
            value.text = nullptr;
            return convert;
        }
        if (!text_.load(source, convert)) return false;
        const std::string& text = text_;
        if (text.find('\0') != std::string::npos) throw value_error(std::string("embedded null byte in ") + Text::what);
        value.text = text.c_str();
        return true;
    }

private:
    make_caster<std::string> text_;
};

template <>
struct type_caster<pyzemb::FilePath> : whole_text_caster<pyzemb::FilePath> {};
template <>
struct type_caster<pyzemb::WholeText> : whole_text_caster<pyzemb::WholeText> {};

}  // namespace pybind11::detail
