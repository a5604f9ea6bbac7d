// Depth, confidence and correspondence maps.
#include "bindings/registration.h"
#include "module/conventions.h"

namespace pyzemb {

void register_scalar_maps(py::module_&) {}

}  // namespace pyzemb
