// Library version and last error.
#include <string>

#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/system.h"

namespace pyzemb {

void register_version_and_errors(py::module_& m) {
    m.def("GetVersion", &Zemb::GetVersion, "The camera library's version text.", released());
    m.def("GetLastError", &Zemb::GetLastError,
          "Code of this thread's last library failure: 0 after success, a negative code otherwise.", released());
    // The message is copied before another thread can run and change the library's buffer.
    m.def(
        "GetLastErrorMessage",
        [] {
            const char* message = Zemb::GetLastErrorMessage();
            return std::string(message ? message : "");
        },
        "Message of this thread's last library failure, naming the operation and the cause (empty when none).",
        released());
}

}  // namespace pyzemb
