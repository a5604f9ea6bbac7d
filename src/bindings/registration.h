// The registration operations of the module, one group of names each, called in this order.
#pragma once

#include <pybind11/pybind11.h>

namespace pyzemb {

void register_version_and_errors(pybind11::module_& m);  // GetVersion .. GetLastErrorMessage
void register_geometry_records(pybind11::module_& m);    // Size, ROI, ROIRange
void register_core_enums(pybind11::module_& m);          // CameraID .. X2CustomTransformCoordinate
void register_device_classes(pybind11::module_& m);      // DeviceInfo, Device
void register_listing_enums(pybind11::module_& m);       // SystemListDeviceTypeEnum, PointMapUnitEnum
void register_device_listing(pybind11::module_& m);      // SystemListDeviceTypeToString, SystemListDevices
void register_image_enums(pybind11::module_& m);         // ImageTypeEnum, ProtectiveCoverStatus
void register_images(pybind11::module_& m);              // ImageTypeToString .. Image
void register_scalar_maps(pybind11::module_& m);         // DepthMap, ConfidenceMap, CorrespondMap
void register_point_map_type_enum(pybind11::module_& m); // PointMapTypeEnum
void register_point_maps(pybind11::module_& m);          // PointMapTypeToString .. NormalData
void register_system_lifecycle(pybind11::module_& m);    // SystemInit .. SystemFindDevice
void register_x1_capture_options(pybind11::module_& m);  // X1_CaptureOptions
void register_x1_transform_options(pybind11::module_& m);// X1_CustomTransformOptions
void register_capture_enums(pybind11::module_& m);       // SmoothnessLevel, CaptureMode
void register_x2_capture_options(pybind11::module_& m);  // X2_CaptureOptions
void register_x2_transform_options(pybind11::module_& m);// X2_CustomTransformOptions
void register_x1_camera(pybind11::module_& m);            // X1
void register_x2_camera(pybind11::module_& m);            // X2
void register_compensator(pybind11::module_& m);          // Compensator_FixedMarkers
void register_external_camera_tools(pybind11::module_& m);// GetExternalCameraExtrinsicMatrix, GetExternalCameraPointMap
void register_coded_markers(pybind11::module_& m);        // CodedCircleMarkerType .. GetTwoCameraTransformByCodedCircleMarker
void register_point_cloud_tools(pybind11::module_& m);    // TransformPointCloud, TestAccuracy

}  // namespace pyzemb
