// Custom transform records of both camera kinds.
#include "bindings/registration.h"
#include "module/conventions.h"

namespace pyzemb {

void register_x1_transform_options(py::module_&) {}

void register_x2_transform_options(py::module_&) {}

}  // namespace pyzemb
