// The library's enumerations, each a Python enumeration type at module level. All but
// ProtectiveCoverStatus also put their members into the module namespace; where two types share a
// member name, the one registered later wins.
#include "bindings/registration.h"
#include "module/conventions.h"
#include "zemb/x1.h"
#include "zemb/x2.h"

namespace pyzemb {

// Runs before the device classes are registered. pybind11 writes signatures and converts default
// arguments at registration, so an enumeration has to exist before the functions that use it.
void register_core_enums(py::module_& m) {
    // The numbers come from the library's header and are not repeated here. No implicit conversion
    // from int is set up: where a CameraID is expected, a plain 1 raises TypeError and CameraID(1)
    // has to be written.
    py::enum_<Zemb::CameraID>(m, "CameraID")
        .value("CameraID_NONE", Zemb::CameraID_NONE)
        .value("CameraID_0", Zemb::CameraID_0)
        .value("CameraID_1", Zemb::CameraID_1)
        .value("CameraID_2", Zemb::CameraID_2)
        .value("CameraID_3", Zemb::CameraID_3)
        .value("CameraID_Left", Zemb::CameraID_Left)
        .value("CameraID_Right", Zemb::CameraID_Right)
        .value("CameraID_Both", Zemb::CameraID_Both)
        .value("CameraID_Extra", Zemb::CameraID_Extra)
        .export_values();

    // Kept apart from SystemListDeviceTypeEnum, whose members are plain USB and GigE.
    // SystemListDevices takes that other type, so PortType_USB passed to it raises TypeError.
    py::enum_<Zemb::PortType>(m, "PortType")
        .value("PortType_NONE", Zemb::PortType_NONE)
        .value("PortType_USB", Zemb::PortType_USB)
        .value("PortType_GIGE", Zemb::PortType_GIGE)
        .export_values();

    py::enum_<Zemb::CameraTempSelector>(m, "CameraTempSelector")
        .value("CameraTempSelector_Camera", Zemb::CameraTempSelector_Camera)
        .value("CameraTempSelector_CoreBoard", Zemb::CameraTempSelector_CoreBoard)
        .value("CameraTempSelector_FpgaCore", Zemb::CameraTempSelector_FpgaCore)
        .value("CameraTempSelector_Framegrabberboard", Zemb::CameraTempSelector_Framegrabberboard)
        .value("CameraTempSelector_Sensor", Zemb::CameraTempSelector_Sensor)
        .value("CameraTempSelector_SensorBoard", Zemb::CameraTempSelector_SensorBoard)
        .export_values();

    // Shares the None, Red, Green and Blue endings with BalanceSelector. The type prefix in each
    // member name keeps both sets visible in the module, so neither export replaces the other.
    py::enum_<Zemb::ProjectorColor>(m, "ProjectorColor")
        .value("ProjectorColor_None", Zemb::ProjectorColor_None)
        .value("ProjectorColor_Red", Zemb::ProjectorColor_Red)
        .value("ProjectorColor_Green", Zemb::ProjectorColor_Green)
        .value("ProjectorColor_Blue", Zemb::ProjectorColor_Blue)
        .value("ProjectorColor_White", Zemb::ProjectorColor_White)
        .export_values();

    // Without py::arithmetic, members of different types never compare equal: BalanceSelector_Red
    // == ProjectorColor_Red is False even if the underlying numbers match.
    py::enum_<Zemb::BalanceSelector>(m, "BalanceSelector")
        .value("BalanceSelector_None", Zemb::BalanceSelector_None)
        .value("BalanceSelector_Red", Zemb::BalanceSelector_Red)
        .value("BalanceSelector_Green", Zemb::BalanceSelector_Green)
        .value("BalanceSelector_Blue", Zemb::BalanceSelector_Blue)
        .export_values();

    py::enum_<Zemb::NetworkType>(m, "NetworkType")
        .value("NetworkType_DHCP", Zemb::NetworkType_DHCP)
        .value("NetworkType_STATIC", Zemb::NetworkType_STATIC)
        .export_values();

    py::enum_<Zemb::NetworkDevice>(m, "NetworkDevice")
        .value("NetworkDevice_LightMachine", Zemb::NetworkDevice_LightMachine)
        .value("NetworkDevice_LeftCamera", Zemb::NetworkDevice_LeftCamera)
        .value("NetworkDevice_RightCamera", Zemb::NetworkDevice_RightCamera)
        .value("NetworkDevice_ExtraCamera", Zemb::NetworkDevice_ExtraCamera)
        .export_values();

    using X1Coordinate = Zemb::X1::CustomTransformOptions;
    // Both C++ types are called CoordinateSelect, and pybind11 refuses a second class under a name
    // already taken in the module, so the Python names carry X1 and X2.
    py::enum_<X1Coordinate::CoordinateSelect>(m, "X1CustomTransformCoordinate")
        .value("CoordinateSelect_Disabled", X1Coordinate::CoordinateSelect_Disabled)
        .value("CoordinateSelect_Camera", X1Coordinate::CoordinateSelect_Camera)
        .value("CoordinateSelect_CaliBoard", X1Coordinate::CoordinateSelect_CaliBoard)
        .export_values();

    using X2Coordinate = Zemb::X2::CustomTransformOptions;
    // Two member names repeat those of the X1 type, Disabled and CaliBoard. After this export, the
    // module's CoordinateSelect_Disabled is the X2 member, and an X1 argument would reject it with
    // TypeError. X1 callers write X1CustomTransformCoordinate.CoordinateSelect_Disabled instead.
    // CoordinateSelect_Camera exists only in the X1 type, so its module-level name still gives the
    // X1 member. Swapping the two registrations would turn this around for existing scripts.
    py::enum_<X2Coordinate::CoordinateSelect>(m, "X2CustomTransformCoordinate")
        .value("CoordinateSelect_Disabled", X2Coordinate::CoordinateSelect_Disabled)
        .value("CoordinateSelect_CameraLeft", X2Coordinate::CoordinateSelect_CameraLeft)
        .value("CoordinateSelect_CameraRight", X2Coordinate::CoordinateSelect_CameraRight)
        .value("CoordinateSelect_CaliBoard", X2Coordinate::CoordinateSelect_CaliBoard)
        .value("CoordinateSelect_CameraExtra", X2Coordinate::CoordinateSelect_CameraExtra)
        .export_values();
}

// Called before register_device_listing and register_point_maps, which use these types in their
// signatures.
void register_listing_enums(py::module_& m) {
    // These members have no type prefix, so the export claims the short module names USB, GigE and
    // All. A later enumeration with one of those names would take it over.
    py::enum_<Zemb::SystemListDeviceType::Enum>(m, "SystemListDeviceTypeEnum")
        .value("USB", Zemb::SystemListDeviceType::USB)
        .value("GigE", Zemb::SystemListDeviceType::GigE)
        .value("All", Zemb::SystemListDeviceType::All)
        .export_values();

    // Must be registered before PointMap: Save and SaveWithImage have Millimeter as the default
    // unit, and pybind11 converts that default to a Python object while defining the method. If
    // the type were still unknown then, importing the module would fail.
    py::enum_<Zemb::PointMapUnit::Enum>(m, "PointMapUnitEnum")
        .value("Meter", Zemb::PointMapUnit::Meter)
        .value("Millimeter", Zemb::PointMapUnit::Millimeter)
        .export_values();
}

void register_image_enums(py::module_& m) {
    // None is a Python keyword, so ImageTypeEnum.None is a syntax error; scripts reach the member
    // with getattr(ImageTypeEnum, "None") or ImageTypeEnum.__members__["None"]. It is an ordinary
    // enumeration member, not Python's None object.
    py::enum_<Zemb::ImageType::Enum>(m, "ImageTypeEnum")
        .value("None", Zemb::ImageType::None)
        .value("Mono8", Zemb::ImageType::Mono8)
        .value("RGB8", Zemb::ImageType::RGB8)
        .value("BGR8", Zemb::ImageType::BGR8)
        .export_values();

    // Reachable only through the class: its members are not put into the module namespace.
    py::enum_<Zemb::ProtectiveCoverStatus>(m, "ProtectiveCoverStatus")
        .value("ProtectiveCoverStatus_Unknown", Zemb::ProtectiveCoverStatus_Unknown)
        .value("ProtectiveCoverStatus_Closed", Zemb::ProtectiveCoverStatus_Closed)
        .value("ProtectiveCoverStatus_Closing", Zemb::ProtectiveCoverStatus_Closing)
        .value("ProtectiveCoverStatus_Open", Zemb::ProtectiveCoverStatus_Open)
        .value("ProtectiveCoverStatus_Opening", Zemb::ProtectiveCoverStatus_Opening);
}

// Separate from the other enumerations because of its place in the order: after the scalar maps
// and just before register_point_maps, whose PointMapCreate takes this type.
void register_point_map_type_enum(py::module_& m) {
    // Its None replaces the one ImageTypeEnum exported earlier, so getattr(module, "None") gives
    // the point map member. The image member remains available through ImageTypeEnum.
    py::enum_<Zemb::PointMapType::Enum>(m, "PointMapTypeEnum")
        .value("None", Zemb::PointMapType::None)
        .value("PointsOnly", Zemb::PointMapType::PointsOnly)
        .value("PointsNormals", Zemb::PointMapType::PointsNormals)
        .export_values();
}

void register_capture_enums(py::module_& m) {
    // A new library level needs a line here too. A value without an entry still converts to
    // Python, but it has no name to show.
    py::enum_<Zemb::SmoothnessLevel>(m, "SmoothnessLevel")
        .value("SmoothnessLevel_Off", Zemb::SmoothnessLevel_Off)
        .value("SmoothnessLevel_Weak", Zemb::SmoothnessLevel_Weak)
        .value("SmoothnessLevel_Normal", Zemb::SmoothnessLevel_Normal)
        .value("SmoothnessLevel_Strong", Zemb::SmoothnessLevel_Strong)
        .export_values();

    py::enum_<Zemb::CaptureMode>(m, "CaptureMode")
        .value("CaptureMode_Fast", Zemb::CaptureMode_Fast)
        .value("CaptureMode_Normal", Zemb::CaptureMode_Normal)
        .value("CaptureMode_Ultra", Zemb::CaptureMode_Ultra)
        .value("CaptureMode_Robust", Zemb::CaptureMode_Robust)
        .value("CaptureMode_AntiInterReflection", Zemb::CaptureMode_AntiInterReflection)
        .value("CaptureMode_SwingLineScan", Zemb::CaptureMode_SwingLineScan)
        .value("CaptureMode_FixedLineScan", Zemb::CaptureMode_FixedLineScan)
        .value("CaptureMode_LineArrayShift", Zemb::CaptureMode_LineArrayShift)
        .export_values();
}

}  // namespace pyzemb
