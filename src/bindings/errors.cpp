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
