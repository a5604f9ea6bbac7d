// Device and DeviceInfo.
#include "bindings/registration.h"
#include "module/conventions.h"

namespace pyzemb {

void register_device_classes(py::module_&) {}

}  // namespace pyzemb
