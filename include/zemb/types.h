// Basic vocabulary of the Zemb camera library: handles, enumerations and geometry records.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZEMB_API __attribute__((visibility("default")))

namespace Zemb {

// A handle names a resource held by the library: the slot it occupies in the table of its kind and
// the generation of that slot. Destroying a resource bumps the generation, so an old copy of the
// handle is recognised as stale. Both words zero names nothing.
struct HandleValue {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
};
static_assert(sizeof(HandleValue) == 8 && alignof(HandleValue) == 4, "handle layout");
static_assert(offsetof(HandleValue, slot) == 0 && offsetof(HandleValue, generation) == 4, "handle layout");

// Enumerations are unscoped and 32 bits wide: their values cross the library boundary unchanged.

enum CameraID : std::uint32_t {
    CameraID_NONE = 0,
    CameraID_0 = 1,
    CameraID_1 = 2,
    CameraID_2 = 4,
    CameraID_3 = 8,
    CameraID_Left = CameraID_0,
    CameraID_Right = CameraID_1,
    CameraID_Both = CameraID_0 | CameraID_1,
    CameraID_Extra = CameraID_2,
};

enum PortType : std::uint32_t { PortType_NONE = 0, PortType_USB = 1, PortType_GIGE = 2 };

enum CameraTempSelector : std::uint32_t {
    CameraTempSelector_Camera = 0,
    CameraTempSelector_CoreBoard = 1,
    CameraTempSelector_FpgaCore = 2,
    CameraTempSelector_Framegrabberboard = 3,
    CameraTempSelector_Sensor = 4,
    CameraTempSelector_SensorBoard = 5,
};

enum ProjectorColor : std::uint32_t {
    ProjectorColor_None = 0,
    ProjectorColor_Red = 1,
    ProjectorColor_Green = 2,
    ProjectorColor_Blue = 4,
    ProjectorColor_White = 8,
};

enum BalanceSelector : std::uint32_t {
    BalanceSelector_None = 0,
    BalanceSelector_Red = 1,
    BalanceSelector_Green = 2,
    BalanceSelector_Blue = 3,
};

enum NetworkType : std::uint32_t { NetworkType_DHCP = 0, NetworkType_STATIC = 1 };

enum NetworkDevice : std::uint32_t {
    NetworkDevice_LightMachine = 0,
    NetworkDevice_LeftCamera = 1,
    NetworkDevice_RightCamera = 2,
    NetworkDevice_ExtraCamera = 3,
};

enum ProtectiveCoverStatus : std::uint32_t {
    ProtectiveCoverStatus_Unknown = 0,
    ProtectiveCoverStatus_Closed = 1,
    ProtectiveCoverStatus_Closing = 2,
    ProtectiveCoverStatus_Open = 3,
    ProtectiveCoverStatus_Opening = 4,
};

enum SmoothnessLevel : std::uint32_t {
    SmoothnessLevel_Off = 0,
    SmoothnessLevel_Weak = 1,
    SmoothnessLevel_Normal = 2,
    SmoothnessLevel_Strong = 3,
};

enum CaptureMode : std::uint32_t {
    CaptureMode_Fast = 1,
    CaptureMode_Normal = 2,
    CaptureMode_Ultra = 4,
    CaptureMode_Robust = 8,
    CaptureMode_AntiInterReflection = 16,
    CaptureMode_SwingLineScan = 32,
    CaptureMode_FixedLineScan = 64,
    CaptureMode_LineArrayShift = 128,
};

struct ZEMB_API SystemListDeviceType {
    enum Enum : std::uint32_t { USB = 1, GigE = 2, All = 3 };
    static const char* ToString(Enum type);
};

struct PointMapUnit {
    enum Enum : std::uint32_t { Meter = 0, Millimeter = 1 };
};

struct ZEMB_API ImageType {
    enum Enum : std::uint32_t { None = 0, Mono8 = 1, RGB8 = 2, BGR8 = 3 };
    static const char* ToString(Enum type);
    // Bytes per pixel: 1 for Mono8, 3 for RGB8 and BGR8, 0 for None or an unknown value.
    static std::uint64_t GetPixelSize(Enum type);
};

struct ZEMB_API PointMapType {
    enum Enum : std::uint32_t { None = 0, PointsOnly = 1, PointsNormals = 2 };
    static const char* ToString(Enum type);
};

template <typename E>
constexpr bool is_library_enum = sizeof(E) == 4 && alignof(E) == 4 && static_cast<E>(-1) > static_cast<E>(0);
static_assert(is_library_enum<CameraID> && is_library_enum<PortType> && is_library_enum<CameraTempSelector> &&
                  is_library_enum<ProjectorColor> && is_library_enum<BalanceSelector> &&
                  is_library_enum<NetworkType> && is_library_enum<NetworkDevice> &&
                  is_library_enum<ProtectiveCoverStatus> && is_library_enum<SmoothnessLevel> &&
                  is_library_enum<CaptureMode> && is_library_enum<SystemListDeviceType::Enum> &&
                  is_library_enum<PointMapUnit::Enum> && is_library_enum<ImageType::Enum> &&
                  is_library_enum<PointMapType::Enum>,
              "library enumerations are 32-bit unsigned");

}  // namespace Zemb
