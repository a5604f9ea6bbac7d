// The import entry of PyZemb: every name is registered here, in the module's fixed order.
#include <pybind11/pybind11.h>

#include "bindings/registration.h"
#include "module/base_type.h"

// Python runs this body once at import, and each step adds its names to the same module object
// `m`. Order matters because pybind11 can convert a default argument, and name a type properly in
// a signature, only after that type is registered. The base type guard runs after every
// registration.
PYBIND11_MODULE(PyZemb, m) {
    using namespace pyzemb;
    register_version_and_errors(m);
    register_geometry_records(m);
    register_core_enums(m);
    register_device_classes(m);
    register_listing_enums(m);
    register_device_listing(m);
    register_image_enums(m);
    register_images(m);
    register_scalar_maps(m);
    register_point_map_type_enum(m);
    register_point_maps(m);
    register_system_lifecycle(m);
    register_x1_capture_options(m);
    register_x1_transform_options(m);
    register_capture_enums(m);
    register_x1_camera(m);

    register_x2_capture_options(m);
    register_x2_transform_options(m);
    register_x2_camera(m);

    register_compensator(m);
    register_external_camera_tools(m);
    register_coded_markers(m);
    register_point_cloud_tools(m);

    guard_shared_base_type();
}
