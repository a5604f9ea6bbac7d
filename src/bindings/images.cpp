// Images: module functions, the Image class and its buffer export.
#include "bindings/registration.h"
#include "module/conventions.h"

namespace pyzemb {

void register_images(py::module_&) {}

}  // namespace pyzemb
