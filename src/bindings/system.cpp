// System lifecycle and device discovery.
#include "bindings/registration.h"
#include "module/conventions.h"

namespace pyzemb {

void register_device_listing(py::module_&) {}

void register_system_lifecycle(py::module_&) {}

}  // namespace pyzemb
