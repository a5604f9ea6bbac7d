// Point maps and their normals.
#include "bindings/registration.h"
#include "module/conventions.h"

namespace pyzemb {

void register_point_maps(py::module_&) {}

}  // namespace pyzemb
