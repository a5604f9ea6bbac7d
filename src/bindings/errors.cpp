// Library version and last error.
#include <string>

#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/system.h"

namespace pyzemb {

void register_version_and_errors(py::module_& m) {
    m.def("GetVersion", &Zemb::GetVersion, released());
    m.def("GetLastError", &Zemb::GetLastError, released());
    // The message is copied before another thread can run and change the library's buffer.
    m.def(
        "GetLastErrorMessage",
        [] {
            const char* message = Zemb::GetLastErrorMessage();
            return std::string(message ? message : "");
        },
        released());
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: GetVersion()
//     The camera library's version text.
//
// stub: GetLastError()
//     Code of this thread's last library failure: 0 after success, a negative code otherwise.
//
// stub: GetLastErrorMessage()
//     Message of this thread's last library failure, naming the operation and the cause (empty when none).
